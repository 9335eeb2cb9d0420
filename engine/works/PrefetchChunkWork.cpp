/*
 * Brings one chunk's data into memory ahead of use and turns whatever goes wrong into a work
 * status. The task takes the map from the chunk's shared data, so an earlier step must have put it
 * there. It neither creates nor drops that map, which is still in place when the task ends.
 */
#include "engine/works/PrefetchChunkWork.h"

#include <exception>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferFileExceptionData.h"
#include "engine/works/TransferSharedFileData.h"
#include "engine/works/TransferSharedMapData.h"
#include "file/MemoryMappedData.h"

namespace pmx {

std::shared_ptr<PrefetchChunkWork> PrefetchChunkWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface,
    std::shared_ptr<TransferSharedMapData> mapData) {
    // The constructor is private, out of reach of std::make_shared, hence the plain new.
    return std::shared_ptr<PrefetchChunkWork>(
        new PrefetchChunkWork(workInterface, std::move(mapData)));
}

PrefetchChunkWork::PrefetchChunkWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                     std::shared_ptr<TransferSharedMapData> mapData)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(false)),
      mapData_(std::move(mapData)) {}

WorkStatus PrefetchChunkWork::ExecuteTask() {
    try {
        // A missing map ends the work with a fatal error before anything dereferences it.
        if (!mapData_->Map()) {
            return WorkStatus(WorkResult::FatalError,
                              TransferErrorData::Create(TransferError::UnknownError,
                                                        "PrefetchChunkWork::ExecuteTask has no "
                                                        "shared map"));
        }
        // A file this run created holds no chunk yet: reading it would only bring in zeros.
        if (!mapData_->FileData()->createdByOpen) mapData_->Map()->Fetch();
        // Also reached when the fetch was skipped, so success does not mean that bytes were read.
        return WorkStatus(WorkResult::Success);
    } catch (...) {
        // std::current_exception yields the exception only while it is being handled, so the
        // conversion has to happen inside this handler.
        return TransferFileExceptionData::ToWorkStatus(
            std::current_exception(), DestinationPath(mapData_->FileData()->filePath));
    }
}

void PrefetchChunkWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "PrefetchChunkWork");
    DescribeTransfer(tree, true);
    mapData_->Describe(tree);
}

}  // namespace pmx
