#pragma once

#include <memory>

#include "engine/model/TransferBehavior.h"
#include "engine/model/TransferParams.h"

namespace pmx {

namespace http {
class Session;
}  // namespace http
class GeolocationManifest;
class NodeListManifest;
class PackageManifest;
class ReleaseDocument;
class TransferClosedFiles;
class TransferStatusImpl;

// Everything of one generation of a transfer that its works may touch. Shared by the transfer,
// the generation's work interface and any background job or event that still needs it after
// the transfer has moved on; a suspension replaces it (with its interface) as a pair.
//
// Thread-safety: `params`, the state fields of `status` and the three manifests are written only
// under the transfer's lock (the manifests once, while initializing, before the works that read
// them run); `session` only under the work interface's session mutex; `closedFiles` and the
// byte counters of `status` synchronise themselves. `behavior` is constant.
class StandardTransferData {
public:
    // Creates the status record (state Initializing) and the HTTP session. closedFiles is
    // shared with the previous generation, or new when null.
    StandardTransferData(const TransferParams& params, const TransferBehavior& behavior,
                         std::shared_ptr<TransferClosedFiles> closedFiles = nullptr);
    virtual ~StandardTransferData();
    StandardTransferData(const StandardTransferData&) = delete;
    StandardTransferData& operator=(const StandardTransferData&) = delete;

    TransferParams params;
    const TransferBehavior behavior;
    // Reads `params` live, so it is declared after it and goes first.
    const std::shared_ptr<TransferStatusImpl> status;
    std::shared_ptr<const PackageManifest> package;
    // The package's verified release document; null when no keys are trusted. Written with
    // `package`.
    std::shared_ptr<const ReleaseDocument> release;
    std::shared_ptr<const NodeListManifest> nodes;
    std::shared_ptr<const GeolocationManifest> geolocation;
    std::shared_ptr<http::Session> session;
    const std::shared_ptr<TransferClosedFiles> closedFiles;
};

}  // namespace pmx
