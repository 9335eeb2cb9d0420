#include "engine/transfer/PackageStatusData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/PackageManifest.h"

namespace pmx {

std::shared_ptr<PackageStatusData> PackageStatusData::Create(
    std::shared_ptr<const PackageManifest> package) {
    return std::make_shared<PackageStatusData>(std::move(package));
}

PackageStatusData::PackageStatusData(std::shared_ptr<const PackageManifest> package)
    : package(std::move(package)) {}

void PackageStatusData::Describe(boost::property_tree::ptree& tree) const {
    if (!package) {
        tree.put("package", "null");
        return;
    }
    tree.put("packageId", package->Id());
    tree.put("partnerId", package->PartnerId());
    tree.put("versionId", package->VersionId());
}

}  // namespace pmx
