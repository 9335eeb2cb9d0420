#include "engine/works/OptimizedRequestChunkWork.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/optimizer/TransferOptimizer.h"
#include "engine/statistics/NodeStatistics.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/HttpTransferStatusData.h"
#include "engine/works/TransferExceptionData.h"
#include "engine/works/TransferHttpWriter.h"
#include "engine/works/TransferSharedMapData.h"
#include "http/Request.h"
#include "http/RequestFactory.h"

namespace pmx {

namespace {

WorkResult ResultFor(http::State state) {
    using http::State;
    switch (state) {
        case State::Success:
            return WorkResult::Success;
        case State::Aborted:
            return WorkResult::Interrupted;
        case State::InvalidRequest:
        case State::ResolveFailed:
        case State::ConnectFailed:
        case State::HttpClientError:
        case State::HttpServerError:
        case State::ConnectionReset:
        case State::DataMismatch:
        case State::Timeout:
        case State::UnknownError:
        case State::SslError:
            return WorkResult::RetryableError;
        default:
            return WorkResult::FatalError;
    }
}

WorkStatus Fatal(TransferError error) {
    return WorkStatus(WorkResult::FatalError,
                      TransferExceptionData::Create(error, std::current_exception()));
}

}  // namespace

std::shared_ptr<OptimizedRequestChunkWork> OptimizedRequestChunkWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData, uint64_t requestRetries) {
    return std::shared_ptr<OptimizedRequestChunkWork>(
        new OptimizedRequestChunkWork(workInterface, std::move(mapData), requestRetries));
}

OptimizedRequestChunkWork::OptimizedRequestChunkWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData, uint64_t requestRetries)
    : TransferWork(workInterface),
      LimitedRetrySimpleWork(workInterface->Behavior().logManager.CompletionLogger(false),
                             requestRetries),
      mapData_(std::move(mapData)),
      params_(workInterface->Nodes(), workInterface->ParamsUnsafe(), mapData_),
      // One forgiven attempt per node: enough for every node to be explored or given longer
      // limits, few enough that a range that always times out ends in an error.
      freeRetryLimit_(std::max<uint64_t>(params_.candidates.size(), 1)) {
    AddRetryCallback(workInterface->Behavior().logManager.RetryLogger(false));
}

WorkStatus OptimizedRequestChunkWork::ExecuteTask() {
    if (!mapData_->Map()) {
        return WorkStatus(
            WorkResult::FatalError,
            TransferErrorData::Create(TransferError::UnknownError,
                                      "OptimizedRequestChunkWork::ExecuteTask has no shared map"));
    }
    try {
        return RunRequest();
    } catch (const std::bad_alloc&) {
        StoreRequest(nullptr);
        return Fatal(TransferError::OutOfMemory);
    } catch (...) {
        StoreRequest(nullptr);
        return Fatal(TransferError::UnknownError);
    }
}

void OptimizedRequestChunkWork::InterruptTask() {
    std::shared_ptr<http::Request> request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request = request_;
    }
    if (request) request->Abort();
}

bool OptimizedRequestChunkWork::Retry() const {
    if (params_.freeRetry && freeRetriesUsed_ < freeRetryLimit_) {
        ++freeRetriesUsed_;
        return true;
    }
    return LimitedRetrySimpleWork::Retry();
}

void OptimizedRequestChunkWork::Reset() {
    LimitedRetrySimpleWork::Reset();
    freeRetriesUsed_ = 0;
}

void OptimizedRequestChunkWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "OptimizedRequestChunkWork");
    DescribeTransfer(tree, true);
    mapData_->Describe(tree);
}

WorkStatus OptimizedRequestChunkWork::RunRequest() {
    TransferOptimizer& optimizer = WorkInterface()->Behavior().optimizer;
    optimizer.GetNode(params_);
    const std::shared_ptr<NodeManifest> node = params_.node;
    const http::Status status = Fetch();
    const WorkResult result = ResultFor(status.state);

    node->Stats()->AddRequest(status);
    if (result == WorkResult::Success || result == WorkResult::RetryableError) {
        optimizer.UpdateNode(params_, status);
    }
    if (result != WorkResult::Interrupted) params_.CycleCurrentNode();
    if (status.state == http::State::Timeout && params_.forgiveTimeout) params_.freeRetry = true;
    if (result == WorkResult::Success) ListenForMismatch(status);
    // Only a failure is told to people: a success needs no name for its chunk.
    const std::string chunk = result == WorkResult::Success ? std::string() : mapData_->Name();
    return WorkStatus(result, HttpTransferStatusData::Create(node->Host(), status, chunk));
}

http::Status OptimizedRequestChunkWork::Fetch() {
    TransferHttpWriter writer(mapData_);
    std::shared_ptr<http::Request> request;
    try {
        request = WorkInterface()->Behavior().requestFactory.Create(params_.ToHttpParams(writer),
                                                                    WorkInterface()->Session());
    } catch (const std::invalid_argument& e) {
        // A node address no URL can carry: the node fails as one whose URL the client rejects,
        // without anyone being asked.
        mapData_->Reset();
        http::Status status(http::State::InvalidRequest, 0);
        status.errorSummary = e.what();
        return status;
    }
    StoreRequest(request);
    // Take back what an earlier attempt counted: the chunk starts over from its first byte.
    mapData_->Reset();
    // Interrupt sets the flag before it looks for the request: either it found this request, or
    // the flag is seen here. An aborted request ends at once.
    if (Interrupted()) request->Abort();
    const http::Status status = request->GetResponse();
    // The request holds the writer by reference: it goes first.
    StoreRequest(nullptr);
    return status;
}

void OptimizedRequestChunkWork::StoreRequest(std::shared_ptr<http::Request> request) {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = std::move(request);
}

void OptimizedRequestChunkWork::ListenForMismatch(const http::Status& status) {
    // What the optimizer reads of the request, without the candidate list.
    OptimizedRequestParams delivered;
    delivered.node = params_.node;
    delivered.exploring = params_.exploring;
    delivered.firstByte = params_.firstByte;
    delivered.lastByte = params_.lastByte;
    http::Status failed = status;
    failed.state = http::State::DataMismatch;
    failed.errorSummary = "checksum mismatch";
    // The bytes were counted with the request itself; the charge adds the error, not them again.
    failed.bytesWritten = 0;
    TransferOptimizer& optimizer = WorkInterface()->Behavior().optimizer;
    mapData_->SetMismatchListener([&optimizer, delivered, failed] {
        delivered.node->Stats()->AddRequest(failed);
        optimizer.UpdateNode(delivered, failed);
    });
}

}  // namespace pmx
