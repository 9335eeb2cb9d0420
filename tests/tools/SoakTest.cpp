// The soak: 8 packages downloaded at once through one service from 4 misbehaving nodes, each
// download checked byte for byte and started again until the run's time is up. The suite runs
// one download of each package; scripts/soak.sh sets PMX_SOAK_SECONDS for a long run under the
// sanitizers. The process's resident memory is sampled throughout and printed.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model/TransferConfig.h"
#include "engine/service/TransferRootBuilders.h"
#include "engine/service/TransferService.h"
#include "tests/file/FileTestSupport.h"
#include "tools/cdn/CdnServer.h"
#include "tools/pack/Packer.h"

namespace pmx::tools {
namespace {

using file::test::TempFolder;
using Clock = std::chrono::steady_clock;

// Also the least number of completed downloads that the test accepts, one for each slot.
constexpr int kPackages = 8;
// 64 KiB, that is 65536 bytes. The packer cuts files at this size, and the largest file of a
// package is measured in it.
constexpr uint64_t kChunk = 64 * 1024;
// One download, faults and all, takes seconds; beyond this it hangs.
constexpr auto kDownloadDeadline = std::chrono::seconds(300);

// Each byte is the low 8 bits of one draw. The generator comes by reference, so a later call goes
// on where this one stopped and two files do not get the same bytes.
std::string RandomBytes(std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Resident memory of this process in KiB, or 0.
uint64_t ResidentKiB() {
    // Linux offers this file. Where it cannot be opened the loop never runs and the result is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // "VmRSS:" is 6 characters long. strtoull skips the blanks after it and stops at the unit
        // behind the number.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One package and its download in progress.
struct Slot {
    std::string packageId;
    // Path inside the package to the bytes expected there, kept in memory to compare with what
    // arrives on disk.
    std::map<std::string, std::string> files;
    std::string transferId;
    std::string destPath;
    // Set once per download and left alone by retries, so the deadline covers all attempts
    // together.
    Clock::time_point began;
    // Raised before use: the first download of pkg3 goes to "dest/pkg3-1", the second to
    // "dest/pkg3-2".
    int generation = 0;
    bool done = false;
};

// Packs the packages, serves them from a thread of its own and offers the two moves of a download:
// Start begins one, and Step, polled until it returns false, carries it to its end.
class SoakTest : public ::testing::Test {
protected:
    // CdnOptionsFor uses folder_ while the members are still being initialized. That works because
    // folder_ is declared before server_.
    SoakTest() : duration_(SoakSeconds()), server_(CdnOptionsFor()) {
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        // Package contents follow from the server's seed, which the test prints, so a run of the
        // same kind with the same seed packs the same bytes.
        std::mt19937_64 random(server_.Seed());
        std::vector<PackNode> nodes;
        for (const uint16_t port : server_.NodePorts()) {
            nodes.push_back({"127.0.0.1:" + std::to_string(port), 1});
        }
        for (int i = 0; i < kPackages; ++i) {
            Slot slot;
            slot.packageId = "pkg" + std::to_string(i);
            // The suite's single round keeps its packages small.
            const std::size_t chunks = 4 + random() % (duration_.count() > 0 ? 28 : 8);
            // Covers a file of no bytes, one of 1 to 999 bytes and one that normally ends in a
            // partial chunk, with blanks and a non-ASCII letter in the names. With chunks = 4 the
            // last one has 262144 to 327679 bytes.
            slot.files = {{"empty", ""},
                          {"small file", RandomBytes(1 + random() % 999, random)},
                          {"données/many chunks.bin",
                           RandomBytes(chunks * kChunk + random() % kChunk, random)}};
            // Sources are separate per package, while the output folder is shared because it is
            // the root the server was given.
            const std::string source = "src" + std::to_string(i);
            for (const auto& [path, bytes] : slot.files) folder_.Write(source + "/" + path, bytes);
            PackOptions options;
            options.source = folder_ / source;
            options.output = folder_ / "out";
            options.partnerId = "soak";
            options.packageId = slot.packageId;
            options.versionId = "1";
            options.chunkSize = kChunk;
            options.nodes = nodes;
            std::ostringstream warnings;
            Packer::Pack(options, warnings);
            slots_.push_back(std::move(slot));
        }
        // Started last, once the packages are on disk. The thread uses this object, so the
        // destructor has to join it before the members go.
        serving_ = std::thread([this] { server_.Run(); });
    }
    // Stop comes first so that Run can return; joining before it would wait forever. A thread
    // still joinable when serving_ is destroyed would end the process.
    ~SoakTest() override {
        server_.Stop();
        serving_.join();
        ::unsetenv("XDG_DATA_HOME");
    }

    // Unset or non-numeric gives 0, which means a single round.
    static std::chrono::seconds SoakSeconds() {
        const char* seconds = std::getenv("PMX_SOAK_SECONDS");
        return std::chrono::seconds(seconds ? std::atoll(seconds) : 0);
    }

    CdnOptions CdnOptionsFor() {
        std::filesystem::create_directories(folder_ / "out");
        CdnOptions options;
        options.root = folder_ / "out";
        // Port 0 lets the system pick free ports; NodePorts and ManifestPort tell which ones they
        // became.
        options.port = 0;
        options.nodes = 4;
        options.accessLog = folder_ / "access.log";
        NodeFaults faults;
        // Apply returns an error text, empty when the whole specification was accepted.
        EXPECT_EQ(faults.Apply("reset=10,503=10,corrupt=5,stall=5"), "");
        for (unsigned node = 1; node <= options.nodes; ++node) options.nodeFaults[node] = faults;
        return options;
    }

    TransferConfig Config() const {
        const std::string host = "127.0.0.1:" + std::to_string(server_.ManifestPort());
        TransferConfig config;
        config.manifestHost = host;
        config.geolocationUrl = "http://" + host + "/geo-location";
        config.transferAnalyticsUrl = "http://" + host + "/analytics";
        config.eventAnalyticsUrl = "http://" + host + "/analytics";
        return config;
    }

    // Starts the slot's next download into a fresh folder.
    void Start(TransferService& service, Slot& slot) {
        slot.destPath =
            folder_ / ("dest/" + slot.packageId + "-" + std::to_string(++slot.generation));
        std::filesystem::create_directories(slot.destPath);
        // Partner and version must equal those given to the packer. A failed ASSERT leaves only
        // this method; the recorded failure then keeps the main loop from starting further
        // downloads.
        const TransferStatus initialized = service.InitializeTransfer("soak", slot.packageId, "1");
        ASSERT_NE(initialized.state, TransferState::Unknown) << slot.packageId;
        slot.transferId = initialized.transferId;
        slot.began = Clock::now();
    }

    // One look at the slot's download: starts it once initialized, retries what may be
    // retried, checks it once complete; whether it is still under way.
    bool Step(TransferService& service, Slot& slot) {
        // One status decides one action per call. The error is looked at before the state, so a
        // failed download is retried whatever state it reports.
        const TransferStatus status = service.GetTransferStatus(slot.transferId);
        if (status.error != TransferError::None) {
            EXPECT_TRUE(status.retryable)
                << slot.packageId << ": error " << static_cast<int>(status.error);
            if (!status.retryable) return false;
            ++retries_;
            service.RetryTransfer(slot.transferId);
        } else if (status.state == TransferState::Initialized) {
            service.StartTransfer(slot.transferId, slot.destPath);
        } else if (status.state == TransferState::Completed) {
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary
            // data, as EXPECT_EQ would.
            for (const auto& [path, bytes] : slot.files) {
                EXPECT_TRUE(ReadFile(std::filesystem::path(slot.destPath) / path) == bytes)
                    << slot.packageId << " #" << slot.generation << ": " << path << " differs";
            }
            std::filesystem::remove_all(slot.destPath);
            ++completed_;
            return false;
        } else if (status.state == TransferState::Canceled ||
                   status.state == TransferState::Unknown) {
            ADD_FAILURE() << slot.packageId << " ended in state " << static_cast<int>(status.state);
            return false;
        }
        // Retried downloads come through here too, so one that fails again and again still ends at
        // the deadline.
        EXPECT_LT(Clock::now() - slot.began, kDownloadDeadline) << slot.packageId << " hangs";
        return Clock::now() - slot.began < kDownloadDeadline;
    }

    const std::chrono::seconds duration_;
    TempFolder folder_;
    CdnServer server_;
    std::thread serving_;
    std::vector<Slot> slots_;
    int completed_ = 0;
    int retries_ = 0;
};

TEST_F(SoakTest, EightFaultyDownloadsAtOnceStayByteExact) {
    std::cout << "soak: " << duration_.count() << " s, fault seed " << server_.Seed() << std::endl;
    const auto began = Clock::now();
    uint64_t startKiB = 0;
    uint64_t peakKiB = 0;
    {
        // The inner scope destroys the service before the last memory figure is taken and while
        // the server is still running.
        TransferService service(Config(), TransferRootBuilders::Production());
        startKiB = ResidentKiB();
        for (Slot& slot : slots_) Start(service, slot);
        auto nextSample = Clock::now();
        while (std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.done; })) {
            for (Slot& slot : slots_) {
                if (slot.done || Step(service, slot)) continue;
                // With a duration of 0 this holds at once, so each slot runs one download. With
                // 60, a slot that finishes after 59 s starts another and is let run to its end,
                // past the limit.
                slot.done = HasFailure() || Clock::now() - began >= duration_;
                if (!slot.done) Start(service, slot);
            }
            peakKiB = std::max(peakKiB, ResidentKiB());
            if (Clock::now() >= nextSample) {
                std::cout << "soak: "
                          << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began)
                                 .count()
                          << " s, " << completed_ << " downloads, RSS " << ResidentKiB() << " KiB"
                          << std::endl;
                // Advancing the planned time, not the current one, keeps the 30 s rhythm from
                // drifting. The first line appears in the first pass.
                nextSample += std::chrono::seconds(30);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::cout << "soak: " << completed_ << " downloads byte-exact, " << retries_
              << " retries; RSS KiB start " << startKiB << ", peak " << peakKiB << ", end "
              << ResidentKiB() << std::endl;
    EXPECT_GE(completed_, kPackages);
}

}  // namespace
}  // namespace pmx::tools
