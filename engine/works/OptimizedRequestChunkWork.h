#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/transfer/TransferWork.h"
#include "engine/work/LimitedRetrySimpleWork.h"
#include "engine/works/ChunkRequestParams.h"

namespace pmx {

namespace http {
class Request;
struct Status;
}  // namespace http
class TransferSharedMapData;

// Downloads one chunk with one HTTP range request to a node the transfer optimizer picks, writing
// the body straight into the chunk's map. The outcome feeds the node's statistics and the
// optimizer, and a failed request is retried on another node: up to `requestRetries` times, plus
// free retries after explorations and forgiven time-outs, which are bounded by the node count
// so that a chunk that always times out still ends in an error. When the chunk's bytes later
// fail their checksum, the node that delivered them is charged with a failed request.
//
// Thread-safety: ExecuteTask runs on one pool thread at a time; InterruptTask may come from any
// thread and aborts the request in progress. The mutex guards only that request and is never
// held while it runs.
class OptimizedRequestChunkWork : public TransferWork, public LimitedRetrySimpleWork {
public:
    using LimitedRetrySimpleWork::Describe;

    static std::shared_ptr<OptimizedRequestChunkWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedMapData> mapData, uint64_t requestRetries);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override;
    // Free while the last request left a free retry and the run's free retries remain;
    // otherwise counted against requestRetries.
    bool Retry() const override;
    // Restores both retry budgets; the candidates carry over.
    void Reset() override;
    // "name", "transferId" and the chunk's keys.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    OptimizedRequestChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                              std::shared_ptr<TransferSharedMapData> mapData,
                              uint64_t requestRetries);

    WorkStatus RunRequest();
    // The outcome of one request to params_.node, run unless interrupted meanwhile. The request
    // is in progress only inside.
    http::Status Fetch();
    void StoreRequest(std::shared_ptr<http::Request> request);
    // Charges the delivering node with a failed request when the chunk fails its checksum.
    void ListenForMismatch(const http::Status& status);

    const std::shared_ptr<TransferSharedMapData> mapData_;
    // Used by the thread running the task, and read by Retry on the same thread.
    ChunkRequestParams params_;
    const uint64_t freeRetryLimit_;
    mutable uint64_t freeRetriesUsed_ = 0;

    std::mutex mutex_;
    // Guarded by mutex_: the request in progress, empty between requests.
    std::shared_ptr<http::Request> request_;
};

}  // namespace pmx
