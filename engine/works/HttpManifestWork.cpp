#include "engine/works/HttpManifestWork.h"

#include <exception>
#include <new>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/HttpManifestLocatorException.h"
#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/HttpManifestStreamException.h"
#include "engine/manifest/ManifestAbortedException.h"
#include "engine/manifest/ManifestParseException.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/HttpManifestStatusData.h"
#include "engine/works/TransferExceptionData.h"

namespace pmx {

HttpManifestWork::HttpManifestWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                   WorkCompleteCallback& acquire, uint64_t retries)
    : TransferWork(workInterface), LimitedRetrySimpleWork(acquire, retries) {
    WorkLogManager& log = workInterface->Behavior().logManager;
    AddCompleteCallback(log.CompletionLogger(true));
    AddRetryCallback(log.RetryLogger(true));
}

void HttpManifestWork::InterruptTask() {
    const std::shared_ptr<HttpManifestSource> source = GetHttpManifestSource();
    if (source) source->Abort();
}

void HttpManifestWork::SetHttpManifestSource(const std::shared_ptr<HttpManifestSource>& source) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        source_ = source;
    }
    // Interrupt sets the flag before it reads the source: either it sees this source or this
    // check sees its flag. Abort is sticky, so the fetch then ends as soon as it starts.
    if (source && Interrupted()) source->Abort();
}

std::shared_ptr<HttpManifestSource> HttpManifestWork::GetHttpManifestSource() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return source_;
}

std::shared_ptr<HttpManifestStatusData> HttpManifestWork::HttpFailure(
    TransferError error, const http::Status& status) const {
    return HttpManifestStatusData::Create(error, status, DocumentName());
}

std::string HttpManifestWork::DocumentSource() const {
    const std::shared_ptr<HttpManifestSource> source = GetHttpManifestSource();
    std::string text = std::string("the ") + DocumentName();
    return source ? text + " from " + source->Url() : text;
}

WorkStatus HttpManifestWork::CurrentFailureStatus() const {
    try {
        throw;
    } catch (const ManifestAbortedException&) {
        return WorkStatus(WorkResult::Interrupted);
    } catch (const HttpManifestStreamException& e) {
        return WorkStatus(WorkResult::RetryableError,
                          HttpFailure(TransferError::NetworkError, e.status));
    } catch (const HttpManifestLocatorException& e) {
        return WorkStatus(WorkResult::FatalError, HttpFailure(TransferError::DataError, e.status));
    } catch (const ManifestException& e) {
        // A reader that could not say more still says what kind of fault it found.
        const std::exception_ptr why = *e.what() ? std::current_exception()
                                                 : std::make_exception_ptr(ManifestParseException(
                                                       "it does not follow the document's format"));
        return WorkStatus(WorkResult::FatalError,
                          TransferExceptionData::Create(TransferError::DataError, why,
                                                        DocumentSource() + " is not usable"));
    } catch (...) {
        return CurrentUnexpectedStatus();
    }
}

WorkStatus HttpManifestWork::CurrentUnexpectedStatus() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return WorkStatus(
            WorkResult::FatalError,
            TransferExceptionData::Create(TransferError::OutOfMemory, std::current_exception()));
    } catch (...) {
        return WorkStatus(
            WorkResult::FatalError,
            TransferExceptionData::Create(TransferError::UnknownError, std::current_exception()));
    }
}

}  // namespace pmx
