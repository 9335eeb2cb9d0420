#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustedKeys.h"
#include "engine/trust/UtcTime.h"

namespace pmx {

// The signed record of one package version, served beside its manifest as
// `manifests/<package>/<version>.release` (and `current.release`): which package and version it
// is, its release number (only ever grows), when it stops being valid, the SHA-256 and length of
// the manifest document exactly as served, and the SHA-256 of every chunk of every file.
//
// The document is a JSON envelope, {"signed":"<Base64 of the payload>","signatures":[{"key":
// "<public key text>","signature":"<Base64>"}]}; the payload is a JSON object. Signatures cover
// the payload's exact bytes, which are checked before anything in them is read, so no two
// writers need agree on how JSON is spelled. Every refusal is a TrustException that says which
// check failed and names the package. A verified document is immutable; safe to share.
class ReleaseDocument {
public:
    // Larger documents are refused before they are read.
    static constexpr std::size_t kMaxBytes = 64u << 20;

    struct File {
        // As in the package manifest.
        std::string path;
        // Lower-case hex, one per chunk in order.
        std::vector<std::string> chunkSha256;
    };

    struct Payload {
        std::string partnerId;
        std::string packageId;
        std::string versionId;
        uint64_t releaseNumber = 0;
        UtcTime::Point expires;
        std::string manifestSha256;
        uint64_t manifestSize = 0;
        uint64_t chunkSize = 0;
        std::vector<File> files;
    };

    // What the reader asked for and what it has seen before.
    struct Expectations {
        std::string partnerId;
        std::string packageId;
        // Empty when the package's current version was asked for.
        std::string versionId;
        UtcTime::Point now;
        // The highest release number accepted before for this package; the same is accepted
        // again, a lower one is a rollback.
        uint64_t highestAcceptedRelease = 0;
    };

    // The envelope of `payload` with one signature per key (each must hold its private half).
    static std::string Sign(const Payload& payload, const std::vector<SignerKey>& keys);
    static ReleaseDocument Verify(const std::string& bytes, const TrustedKeys& trusted,
                                  const Expectations& expected);

    const Payload& Signed() const { return payload_; }
    // Throws unless `manifestBytes` are exactly the manifest document that was signed.
    void CheckManifest(const std::string& manifestBytes) const;
    // The signed SHA-256 of chunk `index` of `path`, or null when the release has no such chunk.
    const std::string* ChunkSha256(const std::string& path, std::size_t index) const;

private:
    explicit ReleaseDocument(Payload payload);

    Payload payload_;
    // path -> index in payload_.files
    std::map<std::string, std::size_t> filesByPath_;
};

}  // namespace pmx
