/*
 * Drives a transfer service through its public calls, from initializing a transfer to a polled end
 * state, and checks the states, errors, record files and logs it leaves. Transfers advance in the
 * background, so the tests poll for a state before a step that relies on it, and hold a download
 * at a gate when it must still be running. Scripted work trees built from a shared spec stand in
 * for the engine's own, except in the last test, which downloads from loopback HTTP servers.
 * Services built in one test share an application-data folder, which is how a restart or a second
 * process is imitated.
 */
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/service/TransferRootBuilders.h"
#include "engine/service/TransferService.h"
#include "engine/service/TransferServiceImpl.h"
#include "tests/engine/service/ServiceTestSupport.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/HttpServer.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/pack/Packer.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;
using S = TransferState;

// A service whose transfers run test trees, with its application-data folder in a test folder
// and every address it could reach pointing at a closed loopback port.
class TransferServiceTest : public ::testing::Test {
protected:
    // The variable is process-wide and has to be set before a test builds its service, because the
    // tests look for records and logs under this folder.
    TransferServiceTest() {
        ::setenv("XDG_DATA_HOME", appData_.Path().c_str(), 1);
        const std::string closed = "http://" + port_.HostPort();
        config_.manifestHost = port_.HostPort();
        config_.geolocationUrl = closed + "/geo-location";
        config_.transferAnalyticsUrl = closed;
        config_.eventAnalyticsUrl = closed;
        // Both values are below the eight transfers that the largest tests run at once, so those
        // transfers cannot each have a worker thread to themselves.
        config_.workerThreads = 4;
        config_.workflowConcurrency = 4;
        config_.proxyTimeoutsMs = {100, 100, 100, 100};
    }
    // The test body has returned by now, so the services local to it are already destroyed when
    // the variable goes away.
    ~TransferServiceTest() override { ::unsetenv("XDG_DATA_HOME"); }

    // The builders capture the fixture and read spec_ when a tree is built, not when the service
    // is constructed. A test can therefore change spec_ between two transfers of one service. The
    // fixture has to outlive the service.
    TransferRootBuilders Roots() {
        const auto build = [this](const std::shared_ptr<TransferWorkInterface>& iface) {
            return test::TestRootWork::Create(spec_, iface);
        };
        return {build, build};
    }
    // Polls for an exact match and returns false if the wait runs out. A state the transfer merely
    // passes through can be missed between two polls, so wait for one it stays in.
    bool WaitForState(const TransferContract& service, const std::string& id, S state) {
        return test::WaitUntil([&] { return service.GetTransferStatus(id).state == state; });
    }
    // Repeats the service's own layout, the transfers folder and then the id with ".json", so a
    // change to that layout has to be made here too. It only builds the path and does not check
    // that a record exists.
    fs::path RecordFile(const std::string& id) const {
        return fs::path(appData_.Path()) / config_.transfersFolder / (id + ".json");
    }
    // Only names a folder and does not create it: Dest(3) is "dest3" under the application-data
    // folder.
    std::string Dest(int i) const {
        return (fs::path(appData_.Path()) / ("dest" + std::to_string(i))).string();
    }

    test::TempFolder appData_;
    test::ClosedPort port_;
    TransferConfig config_;
    test::TreeSpec spec_;
};

TEST_F(TransferServiceTest, UnknownIdsAnswerUnknownWithoutError) {
    TransferService service(config_, Roots());
    // Record file names are built from ids, so the list includes a relative path that climbs out
    // of the folder. It has to be answered like any other unknown id.
    for (const std::string id :
         {"0123456789abcdef0123456789abcdef", "not-an-id", "../../etc/passwd", ""}) {
        SCOPED_TRACE(id);
        // A braced list is evaluated left to right, so if one of these calls created an entry for
        // the id, a later one would no longer answer Unknown.
        const TransferStatus statuses[] = {
            service.GetTransferStatus(id),   service.StartTransfer(id, Dest(0)),
            service.StartTransfer(id),       service.PauseTransfer(id),
            service.ResumeTransfer(id),      service.RetryTransfer(id),
            service.SuspendTransfer(id),     service.RestoreTransfer(id),
            service.CancelTransfer(id, true)};
        for (const TransferStatus& status : statuses) {
            EXPECT_EQ(status.transferId, id);
            EXPECT_EQ(status.state, S::Unknown);
            EXPECT_EQ(status.error, TransferError::None);
        }
        EXPECT_FALSE(service.CanTransferTo(id, Dest(0)));
        EXPECT_FALSE(service.CopyFromSource(id, Dest(0), Dest(1)));
    }
}

TEST_F(TransferServiceTest, InitializeAfterShutdownIsAnUnknownError) {
    // The implementation class is used directly so that Shutdown can be called while the object
    // stays alive to answer the calls after it.
    TransferServiceImpl service(config_, Roots());
    const TransferStatus first = service.InitializeTransfer("p1", "pkg", "?");
    EXPECT_EQ(first.state, S::Initializing);
    EXPECT_TRUE(OfflineTransferManager::IsTransferId(first.transferId));
    service.Shutdown();
    const TransferStatus late = service.InitializeTransfer("p1", "pkg", "?");
    EXPECT_EQ(late.state, S::Unknown);
    EXPECT_EQ(late.error, TransferError::UnknownError);
    // Shutdown also drops the id issued earlier, which then answers like one that never existed.
    EXPECT_EQ(service.GetTransferStatus(first.transferId).state, S::Unknown);
}

TEST_F(TransferServiceTest, StartupIsLogged) {
    { TransferService service(config_, Roots()); }
    // The service was destroyed at the end of the block above, so the logs are read with no live
    // writer behind them.
    const fs::path logs = fs::path(appData_.Path()) / config_.logsFolder;
    ASSERT_TRUE(fs::exists(logs));
    std::string text;
    // Joining the text of all files keeps the check independent of how the log files are named or
    // split.
    for (const auto& entry : fs::directory_iterator(logs)) text += test::ReadFile(entry.path());
    // The match covers the order of the fields and the version text, so a change to either has to
    // be repeated here.
    EXPECT_NE(text.find("\"event\":\"ServiceInitialize\",\"pmxVersion\":\"1.3.5.4\""),
              std::string::npos)
        << text;
}

// A start whose record cannot be written (a folder stands where the record goes) ends the
// transfer at once: it could not be resumed by id. The caller sees why, and so does the log.
TEST_F(TransferServiceTest, AStartWhoseRecordCannotBeWrittenFailsAndIsLogged) {
    {
        TransferService service(config_, Roots());
        const std::string id = service.InitializeTransfer("p1", "pkg").transferId;
        ASSERT_TRUE(WaitForState(service, id, S::Initialized));
        // This makes a folder named like the record, with a child in it. A file can neither be
        // opened for writing at that path nor renamed over it. It has to happen between the two
        // calls, since the id is known only after the first and the record is written by the
        // second.
        fs::create_directories(RecordFile(id) / "occupied");
        const TransferStatus started = service.StartTransfer(id, Dest(0));
        EXPECT_EQ(started.error, TransferError::FileAccessError);
        EXPECT_FALSE(started.retryable);
        EXPECT_NE(started.errorMessage.find("'" + RecordFile(id).string() + "'"), std::string::npos)
            << started.errorMessage;
        // The error stays with the transfer and is seen by later queries, unlike that of a start
        // refused for a busy folder, which appears only in the answer to that start.
        EXPECT_EQ(service.GetTransferStatus(id).error, TransferError::FileAccessError);
    }
    const fs::path logs = fs::path(appData_.Path()) / config_.logsFolder;
    std::string text;
    for (const auto& entry : fs::directory_iterator(logs)) text += test::ReadFile(entry.path());
    EXPECT_NE(text.find("cannot write the record"), std::string::npos) << text;
}

// One transfer per destination folder, however the folder is spelled: a second start into it
// is refused with a description, changes nothing and writes no record; once the first
// transfer is over, the folder takes a new one.
TEST_F(TransferServiceTest, ASecondStartIntoAFolderALiveTransferFillsIsRefused) {
    // The blocking file keeps the first transfer in Transferring until the gate opens, so the
    // refusals below cannot race with its completion.
    spec_.files = {{"a.bin", 100, test::Outcome::Block}};
    spec_.fileGate = std::make_shared<test::Gate>();
    const fs::path dest = Dest(0);
    fs::create_directories(dest);
    fs::create_directory_symlink(dest, fs::path(appData_.Path()) / "link");
    TransferService service(config_, Roots());
    const std::string first = service.InitializeTransfer("p1", "pkg").transferId;
    ASSERT_TRUE(WaitForState(service, first, S::Initialized));
    ASSERT_EQ(service.StartTransfer(first, dest.string()).state, S::Transferring);
    ASSERT_TRUE(spec_.fileGate->WaitForWaiter());

    // The first four spellings could be matched by tidying the text of the path, for example
    // "dest0/../dest0" to "dest0". The link has a different name altogether, so it matches only if
    // the file system is asked where it leads.
    const std::string spellings[] = {
        dest.string(),
        dest.string() + "/",
        dest.string() + "/./",
        (dest / ".." / dest.filename()).string(),
        (fs::path(appData_.Path()) / "link").string(),
    };
    std::vector<std::string> refused;
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        const std::string id = service.InitializeTransfer("p1", "pkg").transferId;
        ASSERT_TRUE(WaitForState(service, id, S::Initialized));
        const TransferStatus status = service.StartTransfer(id, spelling);
        // The refused transfer stays Initialized with no stored error, so the same id can be
        // started again later without a new InitializeTransfer.
        EXPECT_EQ(status.state, S::Initialized);
        EXPECT_EQ(status.error, TransferError::FileAccessError);
        EXPECT_EQ(status.errorMessage,
                  "the folder '" + spelling + "' is already the destination of another transfer");
        EXPECT_EQ(service.GetTransferStatus(id).state, S::Initialized);
        EXPECT_EQ(service.GetTransferStatus(id).error, TransferError::None);
        // A record would make the refused transfer look like a started one to the next service
        // that reads the folder.
        EXPECT_FALSE(fs::exists(RecordFile(id)));
        refused.push_back(id);
    }
    EXPECT_EQ(service.GetTransferStatus(first).state, S::Transferring);

    // The later transfer has the same blocking file, and it runs through because the gate stays
    // open.
    spec_.fileGate->Open();
    ASSERT_TRUE(WaitForState(service, first, S::Completed));
    // This id was last refused through the link and now starts under the plain path.
    const TransferStatus again = service.StartTransfer(refused.back(), dest.string());
    EXPECT_EQ(again.state, S::Transferring);
    EXPECT_EQ(again.error, TransferError::None);
    EXPECT_TRUE(WaitForState(service, refused.back(), S::Completed));
}

// Another service, as another process would, fills the folder: its lock file refuses the start
// here (this service's own table knows nothing of it) until that transfer is over.
TEST_F(TransferServiceTest, AFolderAnotherServiceFillsIsRefusedUntilItsTransferEnds) {
    spec_.files = {{"a.bin", 100, test::Outcome::Block}};
    spec_.fileGate = std::make_shared<test::Gate>();
    TransferService other(config_, Roots());
    const std::string theirs = other.InitializeTransfer("p1", "pkg").transferId;
    ASSERT_TRUE(WaitForState(other, theirs, S::Initialized));
    ASSERT_EQ(other.StartTransfer(theirs, Dest(0)).state, S::Transferring);
    ASSERT_TRUE(spec_.fileGate->WaitForWaiter());

    // Changed only after the other transfer has reached the gate, so that one keeps its blocking
    // file while trees built from here on finish without help.
    spec_.files = {{"a.bin", 100}};
    TransferService service(config_, Roots());
    const std::string id = service.InitializeTransfer("p1", "pkg").transferId;
    ASSERT_TRUE(WaitForState(service, id, S::Initialized));
    const TransferStatus refused = service.StartTransfer(id, Dest(0) + "/");
    EXPECT_EQ(refused.state, S::Initialized);
    EXPECT_EQ(refused.error, TransferError::FileAccessError);
    EXPECT_FALSE(fs::exists(RecordFile(id)));

    // The gate is never opened in this test, so suspending has to end the blocked download by
    // itself. The next line starts at once without polling, so the folder must already be free
    // when SuspendTransfer returns.
    EXPECT_EQ(other.SuspendTransfer(theirs).state, S::Suspended);
    EXPECT_EQ(service.StartTransfer(id, Dest(0)).state, S::Transferring);
    EXPECT_TRUE(WaitForState(service, id, S::Completed));
}

// However a transfer ends, it lets its folder go: the next start into it goes ahead.
TEST_F(TransferServiceTest, AFolderTakesANewTransferOnceItsTransferEnds) {
    using End = std::function<void(TransferService&, const std::string&)>;
    // A null end means the transfer runs to its own finish. The failed row expects Transferring
    // because a fatal failure shows as an error on the status while the state stays as it was.
    const struct {
        const char* name;
        test::Outcome outcome;
        End end;
        S state;
    } cases[] = {
        {"completed", test::Outcome::Succeed, nullptr, S::Completed},
        {"failed", test::Outcome::FailFatal, nullptr, S::Transferring},
        {"canceled", test::Outcome::Block,
         [](TransferService& service, const std::string& id) { service.CancelTransfer(id, false); },
         S::Canceled},
        {"suspended", test::Outcome::Block,
         [](TransferService& service, const std::string& id) { service.SuspendTransfer(id); },
         S::Suspended},
    };
    spec_.fileGate = std::make_shared<test::Gate>();
    TransferService service(config_, Roots());
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own folder, dest0 to dest3, so a folder that one row failed to release
        // cannot disturb the next.
        const std::string dest = Dest(index++);
        spec_.files = {{"a.bin", 100, c.outcome}};
        const std::string first = service.InitializeTransfer("p1", "pkg").transferId;
        ASSERT_TRUE(WaitForState(service, first, S::Initialized));
        ASSERT_EQ(service.StartTransfer(first, dest).error, TransferError::None);
        // Rows with an action need the download to be held at the gate first; otherwise the cancel
        // or suspend could arrive before any file work had begun.
        if (c.end) {
            ASSERT_TRUE(spec_.fileGate->WaitForWaiter());
            c.end(service, first);
        }
        // For the failed row the state alone proves nothing, as it is already Transferring right
        // after the start. The wait therefore also asks for an error.
        ASSERT_TRUE(test::WaitUntil([&] {
            const TransferStatus status = service.GetTransferStatus(first);
            return status.state == c.state &&
                   (c.outcome != test::Outcome::FailFatal || status.error != TransferError::None);
        }));

        spec_.files = {{"a.bin", 100}};
        const std::string next = service.InitializeTransfer("p1", "pkg").transferId;
        ASSERT_TRUE(WaitForState(service, next, S::Initialized));
        const TransferStatus started = service.StartTransfer(next, dest);
        EXPECT_EQ(started.state, S::Transferring);
        EXPECT_EQ(started.error, TransferError::None) << started.errorMessage;
        EXPECT_TRUE(WaitForState(service, next, S::Completed));
    }
}

// A download that completed is still complete in the next process, and answers so for as long
// as its record lives, also once it has left the service's table.
TEST_F(TransferServiceTest, ACompletedTransferIsCompletedAfterARestart) {
    // With no linger a finished transfer may leave the table immediately, so the queries below
    // have to be answered from its record.
    config_.finishedTransferLinger = 0;
    std::string id;
    {
        TransferService service(config_, Roots());
        id = service.InitializeTransfer("p1", "pkg").transferId;
        ASSERT_TRUE(WaitForState(service, id, S::Initialized));
        service.StartTransfer(id, Dest(0));
        ASSERT_TRUE(WaitForState(service, id, S::Completed));
        // One poll could still be answered from the table, so several are made to reach the point
        // where only the record is left.
        for (int poll = 0; poll < 3; ++poll) {
            EXPECT_EQ(service.GetTransferStatus(id).state, S::Completed);
        }
    }
    TransferService next(config_, Roots());
    const TransferStatus status = next.GetTransferStatus(id);
    EXPECT_EQ(status.state, S::Completed);
    EXPECT_EQ(status.error, TransferError::None);
    EXPECT_EQ(status.destPath, Dest(0));
    // Restoring a completed transfer leaves it Completed, whereas a suspended one goes back to
    // Initializing.
    EXPECT_EQ(next.RestoreTransfer(id).state, S::Completed);
    // Canceling forgets it.
    next.CancelTransfer(id, false);
    EXPECT_FALSE(fs::exists(RecordFile(id)));
    EXPECT_EQ(next.GetTransferStatus(id).state, S::Unknown);
}

// Eight packages at once: the service's destruction while they download returns at once,
// leaves a record of each, and a new service finishes every one of them from its record.
TEST_F(TransferServiceTest, DestructionDuringDownloadsLeavesRecordsEveryTransferResumesFrom) {
    constexpr int kTransfers = 8;
    // One file blocks and the other does not, so a transfer can be interrupted with part of its
    // work done.
    spec_.files = {{"a.bin", 100, test::Outcome::Block}, {"dir/b.bin", 50}};
    spec_.fileGate = std::make_shared<test::Gate>();
    spec_.writeFiles = true;
    // Held by pointer so that another thread can destroy the service at a chosen moment.
    auto service = std::make_unique<TransferService>(config_, Roots());
    std::vector<std::string> ids;
    for (int i = 0; i < kTransfers; ++i) {
        ids.push_back(service->InitializeTransfer("p1", "pkg").transferId);
    }
    for (int i = 0; i < kTransfers; ++i) {
        ASSERT_TRUE(WaitForState(*service, ids[i], S::Initialized));
        EXPECT_TRUE(service->CanTransferTo(ids[i], appData_.Path()));
        EXPECT_EQ(service->StartTransfer(ids[i], Dest(i)).state, S::Transferring);
    }
    ASSERT_TRUE(spec_.fileGate->WaitForWaiter());

    // The gate is still closed, so the destructor has to stop the blocked downloads itself.
    // Running it on another thread lets the test measure it against a deadline.
    std::future<void> destroyed = std::async(std::launch::async, [&service] { service.reset(); });
    ASSERT_EQ(destroyed.wait_for(test::kDeadline), std::future_status::ready);
    for (const std::string& id : ids) EXPECT_TRUE(fs::exists(RecordFile(id))) << id;

    // The spec is changed only after the old service is gone, so no tree of that service can see
    // it. None of the new files blocks, so the gate is no longer needed.
    spec_.files = {{"a.bin", 100}, {"dir/b.bin", 50}};
    spec_.fileGate.reset();
    TransferService next(config_, Roots());
    for (int i = 0; i < kTransfers; ++i) {
        SCOPED_TRACE(ids[i]);
        // A new service does not resume work by itself: the id answers Suspended from its record
        // until RestoreTransfer is called, and then has to reach Initialized before it can start.
        EXPECT_EQ(next.GetTransferStatus(ids[i]).state, S::Suspended);
        EXPECT_EQ(next.RestoreTransfer(ids[i]).state, S::Initializing);
    }
    for (int i = 0; i < kTransfers; ++i) {
        SCOPED_TRACE(ids[i]);
        ASSERT_TRUE(WaitForState(next, ids[i], S::Initialized));
        // No destination is passed, so the folder returned can only come from the record.
        EXPECT_EQ(next.StartTransfer(ids[i]).destPath, Dest(i));
        ASSERT_TRUE(WaitForState(next, ids[i], S::Completed));
        EXPECT_EQ(fs::file_size(fs::path(Dest(i)) / "a.bin"), 100u);
        EXPECT_EQ(fs::file_size(fs::path(Dest(i)) / "dir/b.bin"), 50u);
    }
}

// Eight packages at once through one service with the engine's own trees, from four loopback
// nodes: every one completes byte-exact.
TEST_F(TransferServiceTest, EightPackagesAtOnceFromFourNodesCompleteByteExact) {
    constexpr int kPackages = 8;
    test::HttpServer manifestHost;
    std::deque<test::HttpServer> nodes(4);
    const file::test::TempFolder folder;
    std::vector<std::vector<std::pair<std::string, std::string>>> packages(kPackages);
    for (int p = 0; p < kPackages; ++p) {
        const std::string src = "src" + std::to_string(p);
        // The sizes grow with the package number to vary the layout: package 0 has 200000 bytes
        // and an empty b.bin, package 7 has 207000 and 490000. Every package also holds an empty
        // file.
        packages[p] = {{"a.bin", test::RandomBytes(200000 + 1000 * p, p)},
                       {"dir/b.bin", test::RandomBytes(70000 * p, 100 + p)},
                       {"dir/empty", ""}};
        for (const auto& [path, bytes] : packages[p]) folder.Write(src + "/" + path, bytes);
        tools::PackOptions options = test::SamplePackOptions(folder, 64 * 1024);
        options.source = folder / src;
        options.partnerId = "p1";
        options.packageId = "pkg" + std::to_string(p);
        // The sample nodes are replaced by the four loopback servers, whose addresses go into the
        // packed output. The servers must therefore exist before packing.
        options.nodes.clear();
        for (const test::HttpServer& node : nodes) options.nodes.push_back({node.HostPort(), 1});
        std::ostringstream warnings;
        tools::Packer::Pack(options, warnings);
    }
    const fs::path out = folder / "out";
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = "/" + entry.path().lexically_relative(out).string();
        // The comparison with 0 tests for a prefix. Files outside /packages/ go to the manifest
        // host alone, while package content is offered by all four nodes, so any node can answer
        // for any part.
        if (path.rfind("/packages/", 0) != 0) {
            manifestHost.ServeFile(path, entry.path(), "text/xml");
        } else {
            for (test::HttpServer& node : nodes) node.ServeFile(path, entry.path());
        }
    }
    // Only these two addresses are redirected. Both analytics addresses still point at the closed
    // port, so the transfers have to complete without them.
    config_.manifestHost = manifestHost.HostPort();
    config_.geolocationUrl = manifestHost.Url("/geo-location");

    TransferService service(config_, TransferRootBuilders::Production());
    std::vector<std::string> ids;
    for (int p = 0; p < kPackages; ++p) {
        ids.push_back(service.InitializeTransfer("p1", "pkg" + std::to_string(p)).transferId);
    }
    for (int p = 0; p < kPackages; ++p) {
        ASSERT_TRUE(WaitForState(service, ids[p], S::Initialized)) << p;
        fs::create_directories(Dest(p));
        EXPECT_EQ(service.StartTransfer(ids[p], Dest(p)).state, S::Transferring) << p;
    }
    for (int p = 0; p < kPackages; ++p) {
        SCOPED_TRACE(p);
        // Stopping on an error as well ends the wait as soon as a transfer fails, and the
        // assertion below then prints the error code.
        ASSERT_TRUE(test::WaitUntil([&] {
            const TransferStatus status = service.GetTransferStatus(ids[p]);
            return status.state == S::Completed || status.error != TransferError::None;
        }));
        const TransferStatus status = service.GetTransferStatus(ids[p]);
        ASSERT_EQ(status.state, S::Completed) << static_cast<int>(status.error);
        for (const auto& [path, bytes] : packages[p]) {
            // Comparing inside EXPECT_TRUE makes a mismatch print just the path, where EXPECT_EQ
            // would dump hundreds of kilobytes of random bytes.
            EXPECT_TRUE(test::ReadFile(fs::path(Dest(p)) / path) == bytes) << path;
        }
    }
}

}  // namespace
}  // namespace pmx
