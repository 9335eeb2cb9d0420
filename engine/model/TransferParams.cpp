/*
 * Sets the identity of a transfer through chainable setters and writes it to a property tree.
 */
#include "engine/model/TransferParams.h"

namespace pmx {

TransferParams& TransferParams::SetPartnerId(const std::string& value) {
    partnerId = value;
    return *this;
}

TransferParams& TransferParams::SetPackageId(const std::string& value) {
    packageId = value;
    return *this;
}

TransferParams& TransferParams::SetVersionId(const std::string& value) {
    versionId = value;
    return *this;
}

void TransferParams::Describe(boost::property_tree::ptree& tree) const {
    // Goes first because a property tree keeps insertion order, which fixes the order of the keys.
    DescribeTransferId(tree);
    tree.put("partnerId", partnerId);
    tree.put("packageId", packageId);
    tree.put("versionId", versionId);
    tree.put("destPath", destPath);
}

void TransferParams::DescribeTransferId(boost::property_tree::ptree& tree) const {
    // put replaces an existing value, so describing twice into one tree leaves a single entry.
    tree.put("transferId", transferId);
}

}  // namespace pmx
