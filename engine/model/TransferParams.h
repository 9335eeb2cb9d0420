#pragma once

#include <string>

#include "engine/model/TransferMode.h"
#include "engine/model/TransferStatus.h"
#include "platform/WorkDescriptor.h"

namespace pmx {

// The identity of one transfer. A plain value: copy it freely; a shared instance needs the
// owner's synchronisation (the transfer's lock) when it is written.
struct TransferParams : public WorkDescriptor {
    TransferParams() = default;
    TransferParams(const TransferParams&) = default;
    TransferParams& operator=(const TransferParams&) = default;
    ~TransferParams() override = default;

    TransferParams& SetPartnerId(const std::string& value);
    TransferParams& SetPackageId(const std::string& value);
    TransferParams& SetVersionId(const std::string& value);

    // Writes the five identity keys in their fixed order; stored records hold exactly these.
    void Describe(boost::property_tree::ptree& tree) const override;
    void DescribeTransferId(boost::property_tree::ptree& tree) const;

    std::string transferId = TransferStatus::Uninitialized;
    std::string partnerId = TransferStatus::Uninitialized;
    std::string packageId = TransferStatus::Uninitialized;
    std::string versionId = TransferStatus::Uninitialized;
    std::string destPath = TransferStatus::Uninitialized;
    // Rebuilt from a stored record rather than created by the host.
    bool restored = false;
    // The transfer has completed (its record says so): rebuilt from the record, it answers
    // Completed rather than Suspended.
    bool completed = false;
    // What a completed transfer's status answers as its run path, from its record.
    std::string runPath;
    bool preallocate = true;
    TransferMode mode = TransferMode::Download;
};

}  // namespace pmx
