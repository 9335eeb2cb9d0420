#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SequentialWork.h"

namespace pmx {

class DeferredWork;

// The start of a download: both manifests, the geolocation, the geofence, then the file tree
// built into the deferred work. Its completion is the transfer's OnInitialize, which pauses the
// workflow until the transfer is started. Thread-safety as SequentialWork.
class InitializeTransferWork : public TransferWork, public SequentialWork {
public:
    using SequentialWork::Describe;

    static std::shared_ptr<InitializeTransferWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        const std::shared_ptr<DeferredWork>& deferred);

    // Appends the acquisition steps every transfer starts with: both manifests, the
    // geolocation, the geofence.
    static void AppendAcquisition(SequentialWork& sequence,
                                  const std::shared_ptr<TransferWorkInterface>& workInterface);

    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit InitializeTransferWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
};

}  // namespace pmx
