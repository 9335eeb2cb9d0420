#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/model/TransferError.h"
#include "engine/transfer/TransferWork.h"
#include "engine/work/LimitedRetrySimpleWork.h"

namespace pmx {

namespace http {
struct Status;
}  // namespace http

class HttpManifestSource;
class HttpManifestStatusData;
class WorkCompleteCallback;

// The common part of the works that download one manifest for a transfer: the source of the
// fetch in progress, which an interrupt aborts, and the mapping of failed fetches to results.
//
// Thread-safety: ExecuteTask runs on one pool thread; InterruptTask may come from any thread at
// any time. The mutex guards only the source and is never held during a download.
class HttpManifestWork : public TransferWork, public LimitedRetrySimpleWork {
public:
    using LimitedRetrySimpleWork::Describe;

    // Aborts the stored source; the blocked download then ends as Interrupted.
    void InterruptTask() override;
    // Stores the source of a new fetch; aborts it at once when the work is already interrupted,
    // so that an interrupt arriving between the task's start and this call is not lost.
    void SetHttpManifestSource(const std::shared_ptr<HttpManifestSource>& source);
    std::shared_ptr<HttpManifestSource> GetHttpManifestSource() const;

protected:
    // Registers `acquire`, then the log manager's completion and retry loggers.
    HttpManifestWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                     WorkCompleteCallback& acquire, uint64_t retries);

    // For people: which document this work fetches ("package manifest").
    virtual const char* DocumentName() const = 0;
    // The result of the exception in flight for the package and node-list works: aborted ->
    // Interrupted; network or server -> RetryableError (NetworkError); rejected request ->
    // FatalError (DataError); any other manifest failure -> DataError; memory -> OutOfMemory;
    // anything else -> UnknownError. Call only from a catch block.
    WorkStatus CurrentFailureStatus() const;
    // A failed fetch of this work's document as status data that names the document.
    std::shared_ptr<HttpManifestStatusData> HttpFailure(TransferError error,
                                                        const http::Status& status) const;
    // "the <document> from <URL>": what a malformed document is called.
    std::string DocumentSource() const;
    // FatalError with OutOfMemory or UnknownError for the exception in flight.
    static WorkStatus CurrentUnexpectedStatus();

private:
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::shared_ptr<HttpManifestSource> source_;
};

}  // namespace pmx
