#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include "engine/manifest/InputManifest.h"
#include "engine/manifest/OutputManifest.h"
#include "engine/model/TransferParams.h"

namespace pmx {

// The stored record of a started transfer: its identity and destination, enough for a later
// process to find the package again, and whether it completed. The data on disk is checked anew
// when it is restored. A plain value.
class TransferManifest : public InputManifest, public OutputManifest {
public:
    TransferManifest() = default;
    explicit TransferManifest(const TransferParams& params) : params(params) {}

    // Resets params, then reads "transferId", "partnerId", "packageId", "versionId" and
    // "destPath"; ManifestParseException when one is missing or is an object or an array. An
    // optional "state" of "Completed" sets params.completed (and "runPath" params.runPath); any
    // other value is ignored.
    void Read(const boost::property_tree::ptree& tree) override;
    // The same five keys, in that order, then "state": "Completed" and "runPath" for a completed
    // transfer only, so that readers of the five keys read every record; ManifestParseException
    // on failure.
    void Write(boost::property_tree::ptree& tree) const override;

    static constexpr char kStateKey[] = "state";
    static constexpr char kCompleted[] = "Completed";
    static constexpr char kRunPathKey[] = "runPath";

    TransferParams params;
};

}  // namespace pmx
