#pragma once

#include <memory>

#include "engine/work/WorkStatusData.h"

namespace pmx {

class PackageManifest;
class ReleaseDocument;

// The payload of a package-manifest work that succeeded: the accepted package. Lives with the
// transfer because the transfer's acquisition handler reads it. Immutable.
class PackageStatusData : public virtual WorkStatusData {
public:
    // `release` is the package's verified release document, or null when none is required.
    static std::shared_ptr<PackageStatusData> Create(
        std::shared_ptr<const PackageManifest> package,
        std::shared_ptr<const ReleaseDocument> release = nullptr);

    PackageStatusData(std::shared_ptr<const PackageManifest> package,
                      std::shared_ptr<const ReleaseDocument> release);

    // "packageId", "partnerId", "versionId"; "package": "null" without a package.
    void Describe(boost::property_tree::ptree& tree) const override;

    const std::shared_ptr<const PackageManifest> package;
    const std::shared_ptr<const ReleaseDocument> release;
};

}  // namespace pmx
