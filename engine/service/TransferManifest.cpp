#include "engine/service/TransferManifest.h"

#include <new>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestParseException.h"

namespace pmx {

void TransferManifest::Read(const boost::property_tree::ptree& tree) {
    params = TransferParams();
    try {
        params.transferId = tree.get<std::string>("transferId");
        params.partnerId = tree.get<std::string>("partnerId");
        params.packageId = tree.get<std::string>("packageId");
        params.versionId = tree.get<std::string>("versionId");
        params.destPath = tree.get<std::string>("destPath");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        throw ManifestParseException();
    }
}

void TransferManifest::Write(boost::property_tree::ptree& tree) const {
    try {
        params.Describe(tree);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        throw ManifestParseException();
    }
}

}  // namespace pmx
