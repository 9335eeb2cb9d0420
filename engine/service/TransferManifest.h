#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include "engine/manifest/InputManifest.h"
#include "engine/manifest/OutputManifest.h"
#include "engine/service/TransferParams.h"

namespace pmx {

// The stored record of a started transfer: its identity and destination, enough for a later
// process to find the package again. The data on disk is checked anew when it is restored.
// A plain value.
class TransferManifest : public InputManifest, public OutputManifest {
public:
    TransferManifest() = default;
    explicit TransferManifest(const TransferParams& params) : params(params) {}

    // Resets params, then reads "transferId", "partnerId", "packageId", "versionId" and
    // "destPath"; ManifestParseException when one is missing or is an object or an array.
    void Read(const boost::property_tree::ptree& tree) override;
    // The same five keys, in that order; ManifestParseException on failure.
    void Write(boost::property_tree::ptree& tree) const override;

    TransferParams params;
};

}  // namespace pmx
