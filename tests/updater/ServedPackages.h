#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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
// received, with `data` in Contents/Resources/data.bin.
inline void WriteSignedBundle(const std::string& path, const std::string& program,
                              const std::string& data, const SignerKey& key) {
    WriteProgramBundle(path, kServedExecutable, program);
    std::ofstream(path + "/Contents/Resources/data.bin", std::ios::binary) << data;
    BundleSignature::Sign(path, key);
}

// The packages an updater downloads, made by the packer in `folder`/out and served on loopback:
// a manifest host (manifests, node lists, geolocation, analytics) and one download node. The
// download manager (partner "corvane", package "dm") is the archive of a signed bundle spanning
// several chunks; the skin (partner "p1", package "skin-en") runs "run". Publish once, before
// anyone downloads; the rest is thread-safe as the servers are.
class ServedPackages {
public:
    ServedPackages(const file::test::TempFolder& folder, const SignerKey& key)
        : folder_(folder), key_(key) {
        manifests_.ServeBody("/analytics", "");
    }

    // Packs both packages, the download manager's under `policy` with `countries`, and serves
    // them. `program` is the bundle's executable.
    void Publish(const std::string& program, const std::string& policy = "None",
                 std::vector<std::string> countries = {}) {
        namespace fs = std::filesystem;
        const std::string bundle = folder_ / ("bundle/" + kServedBundle);
        WriteSignedBundle(bundle, program, payload_, key_);
        fs::create_directories(folder_ / "dm");
        TestArchive().AddTree(bundle, kServedBundle).Write(ArchivePath());
        folder_.Write("skin/run", "skin start");
        folder_.Write("skin/images/logo.png", "logo");

        tools::PackOptions dm;
        dm.source = ArchivePath();
        dm.output = folder_ / "out";
        dm.partnerId = "corvane";
        dm.packageId = "dm";
        dm.versionId = "1";
        dm.chunkSize = kServedChunk;
        dm.nodes = {{node_.HostPort(), 1}};
        dm.policy = policy;
        dm.countryCodes = std::move(countries);
        tools::PackOptions skin = dm;
        skin.source = folder_ / "skin";
        skin.partnerId = "p1";
        skin.packageId = kServedSkinId;
        skin.runPath = "run";
        skin.policy = "None";
        skin.countryCodes.clear();
        std::ostringstream warnings;
        tools::Packer::Pack(dm, warnings);
        tools::Packer::Pack(skin, warnings);

        const fs::path out = folder_ / "out";
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file()) continue;
            const std::string target = "/" + fs::relative(entry.path(), out).string();
            manifests_.ServeFile(target, entry.path());
            node_.ServeFile(target, entry.path());
        }
    }

    std::string ArchivePath() const { return folder_ / ("dm/" + std::string(kServedArchive)); }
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
    const file::test::TempFolder& folder_;
    const SignerKey& key_;
    pmx::test::HttpServer manifests_;
    pmx::test::HttpServer node_;
    const std::string payload_ = RandomBytes(8 * kServedChunk + 123, 7);
};

}  // namespace pmx::updater::test
