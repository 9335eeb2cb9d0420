#pragma once

#include <memory>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace pmx {

class TransferWorkInterface;

// The base of every work bound to a transfer: it holds the transfer's work interface, through
// which the work reads the transfer and reports to it. A concrete work derives from this first
// and from a Work kind second. Holding the interface keeps its generation alive: the transfer
// starts a restored workflow only once every work of the previous generation is gone.
class TransferWork {
public:
    explicit TransferWork(std::shared_ptr<TransferWorkInterface> workInterface);
    virtual ~TransferWork();
    TransferWork(const TransferWork&) = delete;
    TransferWork& operator=(const TransferWork&) = delete;

    // With idOnly, just "transferId" (no lock); otherwise "transferId", "partnerId",
    // "packageId", "versionId" and "destPath" from a copy taken under the transfer's lock.
    void DescribeTransfer(boost::property_tree::ptree& tree, bool idOnly) const;

    const std::shared_ptr<TransferWorkInterface>& WorkInterface() const { return workInterface_; }

    // The destination folder, or a file below it, as people should see it in an error.
    std::string DestinationPath(const std::string& relative = {}) const;
    // The engine's own folder `name` beside the transfer records, below the user's
    // application-data folder (the highest releases accepted, the files each download left).
    std::string EngineFolder(const std::string& name) const;

private:
    const std::shared_ptr<TransferWorkInterface> workInterface_;
};

}  // namespace pmx
