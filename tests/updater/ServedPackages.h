#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/trust/SignerKey.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/http/HttpServer.h"
#include "tests/updater/ArchiveTestSupport.h"
#include "tests/updater/TestSupport.h"
#include "tools/pack/Packer.h"
#include "updater/signature/BundleSignature.h"

namespace pmx::updater::test {

inline const std::string kServedBundle = "Meridot Update.app";
constexpr char kServedExecutable[] = "meridot";
constexpr char kServedSkinId[] = "skin-en";
constexpr char kServedArchive[] = "meridot-update.tar.gz";
constexpr uint64_t kServedChunk = 16 * 1024;
// Where the node serves the download manager's archive.
inline const std::string kServedArchiveTarget =
    std::string("/packages/corvane/dm/1/") + kServedArchive;

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::string RandomBytes(std::size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The first and last byte of a request's Range header ("bytes=a-b"); a request without one asks
// for everything.
inline std::pair<uint64_t, uint64_t> RangeOf(const pmx::test::HttpCapture& capture) {
    const std::string header = capture.Header("Range");
    if (header.rfind("bytes=", 0) != 0) return {0, UINT64_MAX};
    std::istringstream range(header.substr(6));
    uint64_t first = 0;
    uint64_t last = 0;
    char dash = 0;
    range >> first >> dash >> last;
    return {first, last};
}

// A signed bundle at `path` whose executable (a copy of `program`) writes the arguments it
// received, with `data` in Contents/Resources/data.bin and `bundleVersion` as its
// CFBundleVersion when given.
inline void WriteSignedBundle(const std::string& path, const std::string& program,
                              const std::string& data, const SignerKey& key,
                              const std::optional<std::string>& bundleVersion = std::nullopt) {
    WriteProgramBundle(path, kServedExecutable, program, bundleVersion);
    std::ofstream(path + "/Contents/Resources/data.bin", std::ios::binary) << data;
    BundleSignature::Sign(path, key);
}

// How ServedPackages publishes its two packages.
struct Publication {
    // The download manager's country policy and codes.
    std::string policy = "None";
    std::vector<std::string> countries;
    // Who signs each package's release document; nothing for an unsigned package.
    std::optional<SignerKey> dmSigner;
    std::optional<SignerKey> skinSigner;
    uint64_t releaseNumber = 1;
    // The archived bundle's CFBundleVersion.
    std::string bundleVersion = "1.0";
};

// The packages an updater downloads, made by the packer in `folder` and served on loopback: a
// manifest host (manifests, node lists, geolocation, analytics) and one download node. The
// download manager (partner "corvane", package "dm") is the archive of a bundle signed with the
// key, spanning several chunks; the skin (partner "p1", package "skin-en") runs "run". A later
// publication replaces the files the servers answer with (a release document an unsigned one
// lacks stays); publish while no one downloads. The rest is thread-safe as the servers are.
class ServedPackages {
public:
    ServedPackages(const file::test::TempFolder& folder, const SignerKey& key)
        : folder_(folder), key_(key) {
        manifests_.ServeBody("/analytics", "");
    }

    // Both packages' release documents signed with the key, as the updater expects them.
    Publication Signed() const {
        Publication publication;
        publication.dmSigner = key_;
        publication.skinSigner = key_;
        return publication;
    }

    // Packs both packages, signed, the download manager's under `policy` with `countries`, and
    // serves them. `program` is the bundle's executable.
    void Publish(const std::string& program, const std::string& policy = "None",
                 std::vector<std::string> countries = {}) {
        Publication publication = Signed();
        publication.policy = policy;
        publication.countries = std::move(countries);
        Publish(program, publication);
    }

    void Publish(const std::string& program, const Publication& publication) {
        namespace fs = std::filesystem;
        const std::string bundle = folder_ / ("bundle/" + kServedBundle);
        fs::remove_all(bundle);
        WriteSignedBundle(bundle, program, payload_, key_, publication.bundleVersion);
        fs::create_directories(folder_ / "dm");
        TestArchive().AddTree(bundle, kServedBundle).Write(ArchivePath());
        folder_.Write("skin/run", "skin start");
        folder_.Write("skin/images/logo.png", "logo");

        // A version is never packed twice into one folder: each publication has its own.
        const std::string out = folder_ / ("out-" + std::to_string(++publications_));
        tools::PackOptions dm;
        dm.source = ArchivePath();
        dm.output = out;
        dm.partnerId = "corvane";
        dm.packageId = "dm";
        dm.versionId = "1";
        dm.chunkSize = kServedChunk;
        dm.nodes = {{node_.HostPort(), 1}};
        dm.policy = publication.policy;
        dm.countryCodes = publication.countries;
        dm.releaseNumber = publication.releaseNumber;
        dm.expires = std::chrono::system_clock::now() + std::chrono::hours(24);
        tools::PackOptions skin = dm;
        skin.source = folder_ / "skin";
        skin.partnerId = "p1";
        skin.packageId = kServedSkinId;
        skin.runPath = "run";
        skin.policy = "None";
        skin.countryCodes.clear();
        dm.signingKeyFile = KeyFile(publication.dmSigner);
        skin.signingKeyFile = KeyFile(publication.skinSigner);
        std::ostringstream warnings;
        tools::Packer::Pack(dm, warnings);
        tools::Packer::Pack(skin, warnings);

        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file()) continue;
            const std::string target = "/" + fs::relative(entry.path(), out).string();
            manifests_.ServeFile(target, entry.path());
            node_.ServeFile(target, entry.path());
        }
    }

    std::string ArchivePath() const { return folder_ / ("dm/" + std::string(kServedArchive)); }
    // The folder the last publication was packed into.
    std::string Output() const { return folder_ / ("out-" + std::to_string(publications_)); }
    const std::string& Payload() const { return payload_; }
    pmx::test::HttpServer& Manifests() { return manifests_; }
    pmx::test::HttpServer& Node() { return node_; }

    // The node's requests for the archive, in arrival order.
    std::vector<pmx::test::HttpCapture> ArchiveRequests() const {
        std::vector<pmx::test::HttpCapture> requests;
        for (const pmx::test::HttpCapture& capture : node_.Captures()) {
            if (capture.target == kServedArchiveTarget) requests.push_back(capture);
        }
        return requests;
    }
    // Holds back the node's answers for the archive from the `first`-th request on.
    void HoldArchiveFrom(uint64_t first) {
        pmx::test::HttpFault hold;
        hold.path = kServedArchiveTarget;
        hold.first = first;
        hold.hold = true;
        node_.AddFault(hold);
    }
    void ReleaseArchive() {
        node_.ClearFaults();
        node_.ReleaseHeld();
    }

private:
    // A private key file of `signer` for the packer; empty for none.
    std::string KeyFile(const std::optional<SignerKey>& signer) {
        if (!signer) return {};
        std::filesystem::create_directories(folder_ / "keys");
        const std::string path = folder_ / ("keys/" + std::to_string(++keyFiles_) + ".pem");
        signer->WritePrivate(path);
        return path;
    }

    const file::test::TempFolder& folder_;
    const SignerKey& key_;
    pmx::test::HttpServer manifests_;
    pmx::test::HttpServer node_;
    const std::string payload_ = RandomBytes(8 * kServedChunk + 123, 7);
    int publications_ = 0;
    int keyFiles_ = 0;
};

}  // namespace pmx::updater::test
