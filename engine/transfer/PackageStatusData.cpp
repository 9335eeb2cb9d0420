/*
 * Carries an accepted package and its optional release document as one shared, immutable result,
 * and writes the package's ids into a property tree on request.
 */
#include "engine/transfer/PackageStatusData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/PackageManifest.h"

namespace pmx {

std::shared_ptr<PackageStatusData> PackageStatusData::Create(
    std::shared_ptr<const PackageManifest> package,
    std::shared_ptr<const ReleaseDocument> release) {
    return std::make_shared<PackageStatusData>(std::move(package), std::move(release));
}

// A null package is accepted here and first shows up in Describe.
PackageStatusData::PackageStatusData(std::shared_ptr<const PackageManifest> package,
                                     std::shared_ptr<const ReleaseDocument> release)
    : package(std::move(package)), release(std::move(release)) {}

void PackageStatusData::Describe(boost::property_tree::ptree& tree) const {
    // The ids below are read through this pointer.
    if (!package) {
        tree.put("package", "null");
        return;
    }
    tree.put("packageId", package->Id());
    tree.put("partnerId", package->PartnerId());
    tree.put("versionId", package->VersionId());
}

}  // namespace pmx
