#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include "engine/manifest/FileManifest.h"
#include "engine/works/TransferPackageWork.h"
#include "engine/works/VerifyTransferWork.h"
#include "tests/engine/works/AcquisitionHarness.h"
#include "tests/engine/works/FileWorksSupport.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/http/ClosedPort.h"

namespace pmx::test {
namespace {

namespace fs = std::filesystem;
using E = TransferError;
using S = TransferState;

constexpr uint64_t kChunk = 65536;
constexpr char kChunkPrefix[] = "/packages/p1/pkg/v1/";
// The package's one sequential file, listed last.
constexpr char kRunFile[] = "c/d/e/several.bin";

struct PackageFile {
    std::string path;
    std::string bytes;
    // Where the nodes serve it, below the package's folder: the path percent-encoded.
    std::string target;
};

std::vector<PackageFile> Files() {
    const struct {
        const char* path;
        uint64_t size;
        const char* target;
    } shapes[] = {
        {"empty.bin", 0, nullptr},
        {"a/one.bin", 1, nullptr},
        {"a/b/below.bin", kChunk - 1, nullptr},
        {"a/b/exact.bin", kChunk, nullptr},
        {"c/above.bin", kChunk + 1, nullptr},
        {"tools/run.sh", 100, nullptr},
        {"docs/read me #1 \xC3\xBC"
         "ber.txt",
         2 * kChunk + 3, "docs/read%20me%20%231%20%C3%BCber.txt"},
        {"c/d/e/several.bin", 3 * kChunk + 5, nullptr},
    };
    std::vector<PackageFile> files;
    for (const auto& shape : shapes) {
        files.push_back({shape.path, file::test::Pattern(shape.size * 7, shape.size),
                         shape.target ? shape.target : shape.path});
    }
    return files;
}

uint32_t Crc(const std::string& bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

std::string Hex(uint32_t value, bool padded) {
    char text[9];
    std::snprintf(text, sizeof text, padded ? "%08x" : "%x", value);
    return text;
}

std::string ChunkOf(const std::string& bytes, uint64_t index) {
    return bytes.substr(index * kChunk, kChunk);
}

std::string PackageXml(const std::vector<PackageFile>& files) {
    std::string xml = std::string(
                          "<?xml version='1.0'?><package id='pkg' name='Product' "
                          "partnerId='p1' versionId='v1' run='") +
                      kRunFile + "'><files>";
    for (const PackageFile& file : files) {
        std::string checksums;
        for (uint64_t i = 0; i < FileManifest::GetNumChunks(kChunk, file.bytes.size()); ++i) {
            checksums += Hex(Crc(ChunkOf(file.bytes, i)), true);
        }
        xml += "<file path='" + file.path + "' chunksize='" + std::to_string(kChunk) + "' size='" +
               std::to_string(file.bytes.size()) + "' checksums='" + checksums + "'/>";
    }
    return xml + "</files></package>";
}

// A whole package served on loopback (manifests, geolocation and the files' bytes by range),
// downloaded and verified by the real works into a fresh destination.
class PackageTransferTest : public ::testing::Test {
protected:
    explicit PackageTransferTest(const std::function<void(TransferConfig&)>& configure = nullptr)
        : harness_(
              [&](TransferConfig& config) {
                  // Caches wait for the chunks before them far longer than any test runs.
                  config.writeCacheScale = 1;
                  if (configure) configure(config);
              },
              [this](const std::shared_ptr<TransferWorkInterface>& iface) {
                  std::shared_ptr<SequentialWork> root;
                  if (verify_) {
                      root = VerifyTransferWork::Create(iface);
                  } else {
                      root = TransferPackageWork::Create(iface);
                  }
                  root->AddCompleteCallback(roots_);
                  root_ = root;
                  return std::shared_ptr<Work>(root);
              },
              &destination_) {
        destination_.applicationData = appData_.Path();
        harness_.server.ServeBody(kPackagePath, PackageXml(files_), "text/xml");
        ServeNodes({harness_.server.HostPort()});
        harness_.server.ServeBody(kGeolocationPath, GeolocationJson("FR"), "application/json");
        ServeFiles(harness_.server);
    }

    void ServeFiles(HttpServer& server) const {
        for (const PackageFile& file : files_) {
            server.ServeBody(kChunkPrefix + file.target, file.bytes, "application/octet-stream");
        }
    }
    // The node list of the package: one node per host, in order.
    void ServeNodes(const std::vector<std::string>& hosts) {
        std::string xml = "<ArrayOfNodeInfo>";
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            xml += "<NodeInfo><NodeId>" + std::to_string(i + 1) + "</NodeId><Host>" + hosts[i] +
                   "</Host><Path>/packages/</Path></NodeInfo>";
        }
        harness_.server.ServeBody(kNodeListPath, xml + "</ArrayOfNodeInfo>", "text/xml");
    }

    // Runs a download (or a verification) of the package into the destination until it
    // completes or fails for good.
    TransferStatus Run(bool verify) {
        StandardTransfer& transfer = Start(verify);
        EXPECT_TRUE(WaitUntil([&] {
            const TransferStatus status = transfer.GetStatus();
            return status.state == S::Completed || (status.error != E::None && !status.retryable);
        }));
        return transfer.GetStatus();
    }
    StandardTransfer& Start(bool verify) {
        verify_ = verify;
        StandardTransfer& transfer = harness_.Create();
        transfer.Initialize();
        EXPECT_TRUE(harness_.WaitForStatus(S::Initialized, E::None));
        transfer.Start(dest_.Path());
        return transfer;
    }
    std::size_t ChunkRequests() const {
        std::size_t count = 0;
        for (const HttpCapture& capture : harness_.server.Captures()) {
            count += capture.target.rfind(kChunkPrefix, 0) == 0;
        }
        return count;
    }
    uint64_t TotalSize() const {
        uint64_t total = 0;
        for (const PackageFile& file : files_) total += file.bytes.size();
        return total;
    }
    bool Executable(const std::string& path) const {
        const fs::file_status status = fs::status(dest_ / path);
        EXPECT_TRUE(fs::is_regular_file(status)) << path;
        return (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    }
    void ExpectFilesOnDisk() {
        for (const PackageFile& file : files_) {
            EXPECT_EQ(dest_.Read(file.path), file.bytes) << file.path;
        }
    }

    const std::vector<PackageFile> files_ = Files();
    file::test::TempFolder dest_;
    std::atomic<bool> verify_{false};
    // The roots' outcomes, as the transfer got them, and the last root: once it is gone, every
    // work of its tree is gone.
    WorkRecorder roots_;
    std::weak_ptr<Work> root_;
    // The engine's data folder: the lists of the files each download left.
    file::test::TempFolder appData_;
    DestinationFilesystem destination_;
    AcquisitionHarness harness_;
};

TEST_F(PackageTransferTest, DownloadsEveryShapeThenVerificationFindsOneFlippedByte) {
    const TransferStatus downloaded = Run(false);
    EXPECT_EQ(downloaded.state, S::Completed);
    EXPECT_EQ(downloaded.error, E::None);
    EXPECT_EQ(downloaded.progressBytes, TotalSize());
    EXPECT_EQ(downloaded.verifiedBytes, TotalSize());
    ExpectFilesOnDisk();
    EXPECT_TRUE(fs::is_regular_file(dest_ / "empty.bin"));
    // The sequential file goes before every parallel one.
    const std::vector<HttpCapture> captures = harness_.server.Captures();
    std::vector<std::string> chunks;
    for (const HttpCapture& capture : captures) {
        if (capture.target.rfind(kChunkPrefix, 0) == 0) chunks.push_back(capture.target);
    }
    ASSERT_GE(chunks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(chunks[i], kChunkPrefix + std::string(kRunFile));
    EXPECT_TRUE(Executable("tools/run.sh"));
    EXPECT_FALSE(Executable("a/one.bin"));

    const std::size_t requests = ChunkRequests();
    const TransferStatus verified = Run(true);
    EXPECT_EQ(verified.state, S::Completed);
    EXPECT_EQ(verified.verifiedBytes, TotalSize());
    EXPECT_EQ(ChunkRequests(), requests) << "verification downloads nothing";

    const PackageFile& several = files_.back();
    std::string corrupt = several.bytes;
    corrupt[kChunk + 1234] ^= 0x01;
    {
        std::fstream out(dest_ / several.path, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(kChunk + 1234);
        out.put(corrupt[kChunk + 1234]);
    }
    const TransferStatus failed = Run(true);
    EXPECT_EQ(failed.error, E::ChecksumError);
    EXPECT_FALSE(failed.retryable);
    ASSERT_TRUE(roots_.WaitForCompletions(3));
    const WorkStatus status = roots_.Statuses().back();
    ASSERT_TRUE(status.data);
    EXPECT_EQ(status.data->ErrorSummary(), "error|6|t-1|" + std::to_string(corrupt.size()) + "|" +
                                               std::to_string(kChunk) + "|" +
                                               Hex(Crc(ChunkOf(several.bytes, 1)), false) + "|" +
                                               Hex(Crc(ChunkOf(corrupt, 1)), false));
    EXPECT_EQ(dest_.Read(several.path), corrupt) << "verification never repairs";
}

// A package of no files (a published empty folder) downloads and verifies as complete.
TEST_F(PackageTransferTest, AnEmptyPackageCompletesAndVerifies) {
    harness_.server.ServeBody(kPackagePath,
                              "<?xml version='1.0'?><package id='pkg' name='Product' "
                              "partnerId='p1' versionId='v1'><files/></package>",
                              "text/xml");
    for (const bool verify : {false, true}) {
        const TransferStatus status = Run(verify);
        EXPECT_EQ(status.state, S::Completed) << "verify " << verify;
        EXPECT_EQ(status.error, E::None) << "verify " << verify;
        EXPECT_EQ(status.totalBytes, 0u);
    }
    EXPECT_EQ(ChunkRequests(), 0u);
}

// A second download into a complete destination reuses every file without a request or a
// write. A file of the wrong size is resized where it is: a longer one is cut and needs no
// request, a shorter one gets only the chunks it lacks.
TEST_F(PackageTransferTest, CompleteFilesAreReusedAndWrongSizedOnesResizedInPlace) {
    ASSERT_EQ(Run(false).state, S::Completed);
    struct stat before {};
    ASSERT_EQ(stat((dest_ / "a/b/exact.bin").c_str(), &before), 0);
    const std::size_t requests = ChunkRequests();

    const TransferStatus again = Run(false);
    EXPECT_EQ(again.state, S::Completed);
    EXPECT_EQ(again.verifiedBytes, TotalSize());
    EXPECT_EQ(again.inPlaceBytes, TotalSize());
    EXPECT_EQ(again.transferredBytes, 0u);
    EXPECT_EQ(ChunkRequests(), requests);
    struct stat after {};
    ASSERT_EQ(stat((dest_ / "a/b/exact.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    fs::resize_file(dest_ / "c/above.bin", 10);
    std::ofstream(dest_ / "a/b/exact.bin", std::ios::app) << "tail";
    EXPECT_EQ(Run(false).state, S::Completed);
    EXPECT_EQ(ChunkRequests(), requests + 2);  // both chunks of the shortened file, nothing else
    ASSERT_EQ(stat((dest_ / "a/b/exact.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(destination_.deletions.load(), 0);
    ExpectFilesOnDisk();
}

// On a USB-attached volume files are not preallocated: each file grows from its start, chunk
// after chunk, through the write caches, and every byte is written once. A chunk waits for the
// ones before it in proportion to its length less one byte, so a last chunk of one byte does
// not wait at all: such a file may get its last byte first (it is complete all the same).
TEST_F(PackageTransferTest, FilesOnAUsbVolumeGrowInOrder) {
    destination_.volume = DestinationFilesystem::VolumeKind::Usb;
    destination_.writes = std::make_shared<WriteLog>();
    const TransferStatus status = Run(false);
    EXPECT_EQ(status.state, S::Completed);
    ExpectFilesOnDisk();

    std::map<std::string, uint64_t> grown, inOrder;
    for (const WriteLog::Write& write : destination_.writes->Writes()) {
        grown[write.path] += write.length;
        if (write.length == 1 && write.offset != 0) continue;
        EXPECT_EQ(write.offset, inOrder[write.path]) << write.path << " grew out of order";
        inOrder[write.path] = write.offset + write.length;
    }
    for (const PackageFile& file : files_) {
        EXPECT_EQ(grown[file.path], file.bytes.size()) << file.path;
    }
}

// One file at a time, so that a cancellation comes before the later files are reached.
class CancelTransferTest : public PackageTransferTest {
protected:
    CancelTransferTest()
        : PackageTransferTest([](TransferConfig& config) { config.lazyCapacity = 1; }) {}
};

class NoExecuteTransferTest : public PackageTransferTest {
protected:
    NoExecuteTransferTest()
        : PackageTransferTest([](TransferConfig& config) { config.allowExecute = false; }) {}
};

TEST_F(NoExecuteTransferTest, NoFileIsMadeExecutable) {
    EXPECT_EQ(Run(false).state, S::Completed);
    ExpectFilesOnDisk();
    EXPECT_FALSE(Executable("tools/run.sh"));
}

// A cancellation that deletes the files deletes those the transfer opened or created, never a
// file of the user's that has the name of a package file the transfer did not reach.
TEST_F(CancelTransferTest, DeletesOnlyTheFilesTheTransferReached) {
    dest_.Write("tools/run.sh", "mine");
    const std::string held = kChunkPrefix + files_[1].path;
    harness_.server.AddFault(HttpFault::Hold(held));
    StandardTransfer& transfer = Start(false);
    ASSERT_TRUE(WaitUntil([&] {
        for (const HttpCapture& capture : harness_.server.Captures()) {
            if (capture.target == held) return true;
        }
        return false;
    }));
    EXPECT_TRUE(fs::exists(dest_ / files_[1].path));
    transfer.Cancel(true);
    harness_.server.ReleaseHeld();
    // The files reached go, with the folders they emptied.
    EXPECT_TRUE(WaitUntil([&] {
        return !fs::exists(dest_ / "empty.bin") && !fs::exists(dest_ / "a") &&
               !fs::exists(dest_ / "c");
    }));
    EXPECT_EQ(transfer.GetStatus().state, S::Canceled);
    EXPECT_EQ(dest_.Read("tools/run.sh"), "mine");
}

// A link in the destination where a package file goes ends the download (nothing is written
// through it), and a cancellation that deletes files leaves it: the transfer never opened it.
TEST_F(CancelTransferTest, LinksInTheDestinationAreNeitherFollowedNorDeleted) {
    file::test::TempFolder outside;
    outside.Write("theirs.bin", "theirs");
    fs::create_directories(dest_ / "a/b");
    fs::create_symlink(outside / "theirs.bin", dest_ / files_[2].path);
    const TransferStatus failed = Run(false);
    EXPECT_EQ(failed.error, E::FileAccessError);
    EXPECT_FALSE(failed.retryable);
    // Every file work has reported its file closed; the cancellation then deletes them all in
    // one go, in path order, the last being empty.bin.
    ASSERT_TRUE(WaitUntil([&] { return root_.expired(); }));
    harness_.Transfer().Cancel(true);
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(dest_ / "empty.bin"); }));
    EXPECT_FALSE(fs::exists(dest_ / files_[1].path));
    EXPECT_TRUE(fs::is_symlink(dest_ / files_[2].path));
    EXPECT_EQ(outside.Read("theirs.bin"), "theirs");
}

TEST_F(PackageTransferTest, ARefusedCountryEndsTheTransferBeforeAnyFile) {
    harness_.server.ServeBody(kGeolocationPath, GeolocationJson("US"), "application/json");
    harness_.server.ServeBody(kPackagePath, test::PackageXml(VersionXml("Blacklist", {"US"})),
                              "text/xml");
    StandardTransfer& transfer = harness_.Create();
    transfer.Initialize();
    ASSERT_TRUE(harness_.WaitForStatus(S::Initializing, E::LocationRestricted));
    ASSERT_TRUE(roots_.WaitForCompletions(1));
    ASSERT_TRUE(roots_.Statuses()[0].data);
    EXPECT_EQ(roots_.Statuses()[0].data->ErrorSummary(), "error|10|Geofence|US");
    EXPECT_EQ(ChunkRequests(), 0u);
    EXPECT_TRUE(fs::is_empty(dest_.Path()));
}

// The package from several loopback nodes. With `leaveStalledNodes`, a node that stops sending
// is left after two seconds, and a chunk may meet every bad node before the good one, so its
// retries reach that far; otherwise the limits are far away.
class ManyNodesTransferTest : public PackageTransferTest {
protected:
    explicit ManyNodesTransferTest(bool leaveStalledNodes = true)
        : PackageTransferTest([leaveStalledNodes](TransferConfig& config) {
              if (!leaveStalledNodes) return;
              config.chunkRequestRetries = 4;
              config.chunkTransferRetries = 10;
              config.minimumSpeed = 64 * 1024;
              config.explorationMinimumSpeed = 64 * 1024;
              config.lowSpeedTimeMin = 2;
              config.lowSpeedTimeMax = 2;
              config.explorationLowSpeedTime = 2;
          }) {}

    // Each chunk request at `server`, as target and range, with how often it came.
    static std::map<std::string, int> ChunkRequestsAt(const HttpServer& server) {
        std::map<std::string, int> requests;
        for (const HttpCapture& capture : server.Captures()) {
            if (capture.target.rfind(kChunkPrefix, 0) == 0)
                ++requests[capture.target + " " + capture.Header("Range")];
        }
        return requests;
    }

    // The transfer's count of requests and errors of each node, by host.
    struct Outcomes {
        uint64_t requests = 0;
        uint64_t errors = 0;
    };
    std::map<std::string, Outcomes> NodeStatistics() {
        std::istringstream json(harness_.Transfer().GetNodeStatistics());
        boost::property_tree::ptree array;
        boost::property_tree::read_json(json, array);
        std::map<std::string, Outcomes> byHost;
        for (const auto& [key, node] : array) {
            byHost[node.get<std::string>("Node")] = {std::stoull(node.get<std::string>("Requests")),
                                                     std::stoull(node.get<std::string>("Errors"))};
        }
        return byHost;
    }
};

class GoodNodesTransferTest : public ManyNodesTransferTest {
protected:
    GoodNodesTransferTest() : ManyNodesTransferTest(false) {}
};

TEST_F(GoodNodesTransferTest, FourNodesDeliverEveryChunkOnce) {
    HttpServer nodes[4];
    std::vector<std::string> hosts;
    for (HttpServer& node : nodes) {
        ServeFiles(node);
        hosts.push_back(node.HostPort());
    }
    ServeNodes(hosts);
    const TransferStatus status = Run(false);
    EXPECT_EQ(status.state, S::Completed);
    EXPECT_EQ(status.transferredBytes, TotalSize());
    ExpectFilesOnDisk();

    std::map<std::string, int> requests;
    for (const HttpServer& node : nodes) {
        for (const auto& [request, count] : ChunkRequestsAt(node)) requests[request] += count;
    }
    uint64_t chunks = 0;
    for (const PackageFile& file : files_)
        chunks += FileManifest::GetNumChunks(kChunk, file.bytes.size());
    EXPECT_EQ(requests.size(), chunks);
    for (const auto& [request, count] : requests) EXPECT_EQ(count, 1) << request;
    EXPECT_EQ(requests.count(kChunkPrefix + files_[6].target + " bytes=0-65535"), 1u);
    EXPECT_EQ(ChunkRequests(), 0u) << "the manifest host is no node";
}

// Refused connections, a 503, corrupted bytes and a stalled body besides one good node: the
// package arrives byte-exact, the good node is never asked for a chunk it has delivered, and
// every bad node that was asked ends with errors while the good one has none.
TEST_F(ManyNodesTransferTest, BadNodesDoNotSpoilThePackageAndEndWithErrors) {
    ClosedPort refused;
    HttpServer unavailable, corrupt, stalling, good;
    for (HttpServer* node : {&unavailable, &corrupt, &stalling, &good}) ServeFiles(*node);
    unavailable.AddFault(HttpFault::Status("", 503));
    corrupt.AddFault(HttpFault::Corrupt(""));
    stalling.AddFault(HttpFault::Stall("", 1000));
    ServeNodes({refused.HostPort(), unavailable.HostPort(), corrupt.HostPort(), stalling.HostPort(),
                good.HostPort()});

    const TransferStatus status = Run(false);
    EXPECT_EQ(status.state, S::Completed);
    EXPECT_EQ(status.error, E::None);
    EXPECT_EQ(status.transferredBytes, TotalSize()) << "no rejected byte stays counted";
    ExpectFilesOnDisk();
    for (const auto& [request, count] : ChunkRequestsAt(good)) EXPECT_EQ(count, 1) << request;

    std::map<std::string, Outcomes> statistics = NodeStatistics();
    ASSERT_EQ(statistics.size(), 5u);
    EXPECT_GT(statistics[good.HostPort()].requests, 0u);
    EXPECT_EQ(statistics[good.HostPort()].errors, 0u);
    int asked = 0;
    for (const std::string& host :
         {refused.HostPort(), unavailable.HostPort(), corrupt.HostPort(), stalling.HostPort()}) {
        const Outcomes bad = statistics[host];
        asked += bad.requests > 0;
        EXPECT_EQ(bad.errors > 0, bad.requests > 0) << host;
    }
    // Nodes with fewer than two outcomes are asked first, and the package has chunks enough
    // to give every node two.
    EXPECT_EQ(asked, 4);
    stalling.Stop();
}

// A node whose name does not resolve among healthy ones: the requests that tried it do not
// spoil their pooled handles for the healthy nodes, and the bad node is charged.
TEST_F(GoodNodesTransferTest, AnUnresolvableNodeIsChargedAndThePackageCompletes) {
    // A label longer than DNS allows: the resolver refuses it without asking anyone.
    const std::string unresolvable = std::string(70, 'a') + ".test:80";
    HttpServer nodes[2];
    for (HttpServer& node : nodes) ServeFiles(node);
    ServeNodes({unresolvable, nodes[0].HostPort(), nodes[1].HostPort()});

    const TransferStatus status = Run(false);
    EXPECT_EQ(status.state, S::Completed);
    EXPECT_EQ(status.error, E::None);
    EXPECT_EQ(status.transferredBytes, TotalSize());
    ExpectFilesOnDisk();
    std::map<std::string, Outcomes> statistics = NodeStatistics();
    EXPECT_GT(statistics[unresolvable].requests, 0u);
    EXPECT_EQ(statistics[unresolvable].errors, statistics[unresolvable].requests);
}

}  // namespace
}  // namespace pmx::test
