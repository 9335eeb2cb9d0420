/*
 * Runs transfers in a harness and compares, as exact text, what they leave in the log folder and
 * what they post to a local HTTP server. Small helpers assemble the expected JSON, so the order of
 * fields is part of the check. A test prepares the harness specification, creates the transfer,
 * waits until it is initialized and starts it. Log lines and posts can arrive after the calls that
 * cause them, so each comparison first waits for a number of them. The last test runs no transfer
 * and renders query events directly.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analytics/JsonHttpAnalyticsManager.h"
#include "engine/analytics/JsonTreeWriter.h"
#include "engine/analytics/JsonWorkLogManager.h"
#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/statistics/NodeStatistics.h"
#include "engine/transfer/CanTransferToEvent.h"
#include "engine/transfer/IsSubsetEvent.h"
#include "engine/transfer/IsSupersetEvent.h"
#include "http/CurlRequestFactory.h"
#include "http/Status.h"
#include "platform/Mutex.h"
#include "platform/PlatformVersion.h"
#include "tests/engine/transfer/TransferTestSupport.h"
#include "tests/support/http/DirectProxyFactory.h"
#include "tests/support/http/HttpServer.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;
using S = TransferState;
using test::Outcome;

constexpr char kLogs[] = "logs";
// "[YYYY-MM-DD hh:mm:ss] "
constexpr std::size_t kStampLength = 22;

// The JSON writer escapes every "/".
std::string Escaped(const std::string& text) {
    // "/d" becomes "\/d". Only slashes are handled, so the expected texts must avoid other
    // characters that JSON escapes.
    std::string escaped;
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// In the expected records the version is "?" until initialization completes, and the destination
// is "?" until the transfer is started.
std::string Params(const std::string& version, const std::string& dest) {
    return "\"params\":{\"transferId\":\"t-1\",\"partnerId\":\"p1\",\"packageId\":\"pkg\","
           "\"versionId\":\"" +
           version + "\",\"destPath\":\"" + Escaped(dest) + "\"}";
}

std::string LogLine(const std::string& event, const std::string& version,
                    const std::string& dest = "?") {
    return "{\"event\":\"" + event + "\"," + Params(version, dest) + "}";
}

// The platform version is read at run time, so the expected text fits the machine the tests run
// on.
std::string Versions() {
    return "\"pmxv\":\"1.3.5.4\",\"osv\":\"" + GlobalCachedPlatformVersion + "\"";
}

// `metrics` and `dimensions` are inserted as they are and must already be JSON objects.
std::string Frame(const std::string& version, const std::string& metrics,
                  const std::string& dimensions = "{}") {
    return "{\"pid\":\"p1\",\"pkgid\":\"pkg\",\"vid\":\"" + version + "\"," + Versions() +
           ",\"metrics\":" + metrics + ",\"dimensions\":" + dimensions + "}";
}

std::string Counter(const std::string& version, const std::string& counter) {
    return Frame(version, "{\"" + counter + "\":\"1\"}");
}

// The version is fixed at v2, since no transfer record is expected before initialization. Tests
// pass "D" as the duration, to match what WithoutDuration leaves in a posted body.
std::string Record(const std::string& status, const std::string& bytes,
                   const std::string& duration) {
    return "{\"pid\":\"p1\",\"pkgid\":\"pkg\",\"vid\":\"v2\",\"tid\":\"t-1\"," + Versions() +
           ",\"status\":\"" + status + "\",\"transferBytes\":\"" + bytes + "\",\"duration\":\"" +
           duration + "\"}";
}

std::string Node(const std::string& host, const std::string& metrics) {
    return Frame("v2", metrics, "{\"cdn\":\"" + host + "\"}");
}

// A node without requests is still reported, with a zero for each metric.
const char kIdleNode[] =
    "{\"bytes\":\"0\",\"successBytes\":\"0\",\"firstByteTime\":\"0\",\"requestTime\":\"0\","
    "\"successTime\":\"0\",\"numRequests\":\"0\",\"numErrors\":\"0\","
    "\"numConnectFailures\":\"0\",\"numHttpServerErrors\":\"0\",\"numConnectionsReset\":\"0\","
    "\"numDataMismatches\":\"0\",\"numRequestTimeouts\":\"0\"}";
// One success of 1000 bytes, with 500 ms to the first byte and 2000 ms in all: times are reported
// in seconds.
const char kBusyNode[] =
    "{\"bytes\":\"1000\",\"successBytes\":\"1000\",\"firstByteTime\":\"0.5\","
    "\"requestTime\":\"2\",\"successTime\":\"2\",\"numRequests\":\"1\",\"numErrors\":\"0\","
    "\"numConnectFailures\":\"0\",\"numHttpServerErrors\":\"0\",\"numConnectionsReset\":\"0\","
    "\"numDataMismatches\":\"0\",\"numRequestTimeouts\":\"0\"}";

// The active time a transfer reports depends on the clock: any non-negative number of seconds
// is accepted and replaced by "D".
std::string WithoutDuration(std::string body) {
    const std::string key = "\"duration\":\"";
    const std::size_t start = body.find(key);
    if (start == std::string::npos) return body;
    const std::size_t from = start + key.size();
    const std::size_t to = body.find('"', from);
    std::istringstream in(body.substr(from, to - from));
    double seconds = -1;
    in >> seconds;
    // The number must reach the end of the text, so "1.5" becomes "D" while "1.5s" leaves the body
    // unchanged, and the caller's comparison then shows the odd value.
    if (!in || !in.eof() || seconds < 0) return body;
    return body.replace(from, to - from, "D");
}

class StandardTransferEventsTest : public ::testing::Test {
protected:
    explicit StandardTransferEventsTest(
        const TransferConfig& config = test::TransferHarness::Config())
        : harness_(log_, analytics_, filesystem_, config) {
        server_.ServeBody("/transfer", "ok", "text/plain");
        server_.ServeBody("/event", "ok", "text/plain");
        harness_.spec.nodes = {"node1.test", "node2.test"};
    }

    bool WaitForState(S state, TransferError error = TransferError::None) {
        return test::WaitUntil([&] {
            const TransferStatus status = harness_.Transfer().GetStatus();
            // Both are compared because a fatal error leaves the state at Transferring: the state
            // alone would also match a healthy run.
            return status.state == state && status.error == error;
        });
    }
    // What the log file holds after the time stamps, once it has `count` lines.
    std::vector<std::string> LogLines(std::size_t count) {
        std::vector<std::string> lines;
        test::WaitUntil([&] {
            // Each poll reads the whole folder again, so the previous result is dropped first. If
            // the wait gives up, the lines found so far are returned and the caller's comparison
            // shows what is missing.
            lines.clear();
            const fs::path folder = fs::path(appData_.Path()) / kLogs;
            if (!fs::exists(folder)) return false;
            for (const auto& entry : fs::directory_iterator(folder)) {
                std::istringstream in(test::ReadFile(entry.path()));
                for (std::string line; std::getline(in, line);) {
                    // A line too short to hold a stamp is kept whole, as substr throws when the
                    // start lies past the end.
                    lines.push_back(line.size() > kStampLength ? line.substr(kStampLength) : line);
                }
            }
            return lines.size() >= count;
        });
        return lines;
    }
    // Target and body of each post, sorted: the analytics pool posts in any order.
    std::vector<std::string> Posts(std::size_t count) {
        EXPECT_TRUE(server_.WaitForCaptures(count, test::kDeadline));
        std::vector<std::string> posts;
        for (const test::HttpCapture& capture : server_.Captures()) {
            posts.push_back(capture.target + " " + WithoutDuration(capture.body));
        }
        std::sort(posts.begin(), posts.end());
        return posts;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> posts) {
        // Posted bodies end in a newline. It is added before sorting so that both lists are
        // ordered by the same text.
        for (std::string& post : posts) post += "\n";
        std::sort(posts.begin(), posts.end());
        return posts;
    }

    // Members stand in the order they depend on each other: the analytics need the server's URLs
    // and the request factory, and the harness comes last. Destruction runs in reverse, so the
    // harness goes first and the server last.
    test::HttpServer server_;
    test::DirectProxyFactory proxies_;
    http::CurlRequestFactory requests_{proxies_};
    http::RoundRobinSessionFactory sessions_;
    test::TempFolder appData_;
    test::TestFilesystem filesystem_{appData_.Path()};
    JsonWorkLogManager log_{EventTypeFromMask(-9), kLogs, filesystem_};
    JsonHttpAnalyticsManager analytics_{
        requests_, sessions_, server_.Url("/transfer"), server_.Url("/event"), 10, 10, 1};
    test::TransferHarness harness_;
};

TEST_F(StandardTransferEventsTest, CompletedTransferLogsAndReportsEachStep) {
    StandardTransfer& transfer = harness_.Create();
    transfer.Initialize();
    ASSERT_TRUE(WaitForState(S::Initialized));
    http::Status request(http::State::Success, 1000);
    request.firstByteTimeMs = 500;
    request.requestTimeMs = 2000;
    // Recorded by hand on the first node, so node1.test reports known figures while node2.test
    // stays idle.
    transfer.WorkInterface()->Nodes()->Nodes().front()->Stats()->AddRequest(request);
    transfer.Start("/nonexistent/pmx-dest");
    ASSERT_TRUE(WaitForState(S::Completed));

    // Of the six posts checked below, three carry one counter each, two are transfer records,
    // active with 0 bytes and completed with 1001, and one is an array that joins the completion
    // counter with both nodes.
    EXPECT_EQ(LogLines(4), (std::vector<std::string>{
                               LogLine("Initialize", "?"),
                               LogLine("InitializeComplete", "v2"),
                               LogLine("Start", "v2", "/nonexistent/pmx-dest"),
                               LogLine("Complete", "v2", "/nonexistent/pmx-dest"),
                           }));
    // The record counts the repeated chunk: 1001 bytes were transferred for 1000.
    EXPECT_EQ(Posts(6),
              Sorted({
                  "/event " + Counter("?", "numInitializes"),
                  "/event " + Counter("v2", "numInitializeCompletes"),
                  "/event " + Counter("v2", "numStarts"),
                  "/transfer " + Record("active", "0", "D"),
                  "/transfer " + Record("completed", "1001", "D"),
                  "/event [" + Counter("v2", "numCompletes") + "," + Node("node1.test", kBusyNode) +
                      "," + Node("node2.test", kIdleNode) + "]",
              }));
}

TEST_F(StandardTransferEventsTest, FatalErrorReportsItsSummaryWithoutAnEmptyRecord) {
    harness_.spec.files = {{"one.bin", 1000, Outcome::FailFatal}};
    StandardTransfer& transfer = harness_.Create();
    transfer.Initialize();
    ASSERT_TRUE(WaitForState(S::Initialized));
    transfer.Start("/nonexistent/pmx-dest");
    ASSERT_TRUE(WaitForState(S::Transferring, TransferError::DataError));

    // The record also says what failed, for people.
    std::string logged = LogLine("FatalError", "v2", "/nonexistent/pmx-dest");
    // Goes in before the closing brace, so the message becomes the record's last field.
    logged.insert(logged.size() - 1, ",\"errorMessage\":\"broken\"");
    EXPECT_EQ(LogLines(4).back(), logged);
    // Nothing was transferred since the previous report: no transfer record.
    const std::vector<std::string> posts = Posts(5);
    const std::string error =
        "/event [" + Frame("v2", "{\"numFatalErrors\":\"1\"}", "{\"error\":\"error|1|broken\"}") +
        "," + Node("node1.test", kIdleNode) + "," + Node("node2.test", kIdleNode) + "]\n";
    EXPECT_EQ(std::count(posts.begin(), posts.end(), error), 1);
    EXPECT_EQ(
        std::count_if(posts.begin(), posts.end(),
                      [](const std::string& post) { return post.rfind("/transfer", 0) == 0; }),
        1);
}

TEST_F(StandardTransferEventsTest, SuspendReportsTheOldGenerationOnce) {
    harness_.spec.fileGate = std::make_shared<test::Gate>();
    // one.bin runs through while two.bin waits at the gate, so the transfer stays active until the
    // test acts.
    harness_.spec.files = {{"one.bin", 1000}, {"two.bin", 50, Outcome::Block}};
    TransferParams params = test::TransferHarness::Params();
    params.restored = true;
    StandardTransfer& transfer = harness_.Create(params);
    transfer.Restore();
    ASSERT_TRUE(WaitForState(S::Initialized));
    transfer.Start("/nonexistent/pmx-dest");
    ASSERT_TRUE(harness_.spec.fileGate->WaitForWaiter());
    // 1001 is the 1000 bytes of one.bin with its repeated chunk. The gate may be reached while
    // one.bin is still being counted, so this second wait fixes the figure before Suspend reports
    // it.
    ASSERT_TRUE(test::WaitUntil([&] { return transfer.GetStatus().transferredBytes == 1001; }));
    EXPECT_EQ(transfer.Suspend().state, S::Suspended);

    EXPECT_EQ(LogLines(4).back(), LogLine("Suspend", "v2", "/nonexistent/pmx-dest"));
    const std::vector<std::string> posts = Posts(7);
    // The record carries the bytes moved up to the suspension, and a count of exactly 1 rules out
    // a duplicate among the posts received.
    EXPECT_EQ(std::count(posts.begin(), posts.end(),
                         "/transfer " + Record("suspended", "1001", "D") + "\n"),
              1);
    EXPECT_EQ(
        std::count(posts.begin(), posts.end(),
                   "/event [" + Counter("v2", "numSuspends") + "," + Node("node1.test", kIdleNode) +
                       "," + Node("node2.test", kIdleNode) + "]\n"),
        1);
}

TransferConfig EveryActiveMillisecond() {
    TransferConfig config = test::TransferHarness::Config();
    config.periodicEventInterval = 0;
    return config;
}

class StandardTransferHeartbeatTest : public StandardTransferEventsTest {
protected:
    // The interval has to go in through the constructor because the harness takes its
    // configuration when it is built. With 0, any active time makes a heartbeat due.
    StandardTransferHeartbeatTest() : StandardTransferEventsTest(EveryActiveMillisecond()) {}
};

TEST_F(StandardTransferHeartbeatTest, StatusQueriesSendTheHeartbeatOfAnActiveTransfer) {
    harness_.spec.fileGate = std::make_shared<test::Gate>();
    harness_.spec.files = {{"one.bin", 1000}, {"two.bin", 50, Outcome::Block}};
    StandardTransfer& transfer = harness_.Create();
    transfer.Initialize();
    ASSERT_TRUE(WaitForState(S::Initialized));
    transfer.Start("/nonexistent/pmx-dest");
    ASSERT_TRUE(harness_.spec.fileGate->WaitForWaiter());
    // Active time accumulates between snapshots once bytes have arrived; with an interval of 0
    // the first status query after that sends the heartbeat.
    ASSERT_TRUE(test::WaitUntil([&] { return transfer.GetStatus().transferredBytes == 1001; }));
    // The heartbeat is sent by a status query, so the loop must keep asking. LogLines(3) returns
    // as soon as the three lines up to Start are there; with 4 it would wait without asking for
    // the status.
    ASSERT_TRUE(test::WaitUntil([&] {
        transfer.GetStatus();
        return LogLines(3).size() > 3;
    }));
    // Index 3, not the last line, because further queries may already have logged more heartbeats.
    EXPECT_EQ(LogLines(4)[3], LogLine("PeriodicUpdate", "v2", "/nonexistent/pmx-dest"));

    const std::vector<std::string> posts = Posts(6);
    // The 1001 bytes must be reported once: a later heartbeat must not repeat them.
    EXPECT_EQ(
        std::count(posts.begin(), posts.end(), "/transfer " + Record("active", "1001", "D") + "\n"),
        1);
    // A later query may send another heartbeat, with nothing new in it.
    EXPECT_GE(std::count(posts.begin(), posts.end(),
                         "/event [" + Node("node1.test", kIdleNode) + "," +
                             Node("node2.test", kIdleNode) + "]\n"),
              1);
}

}  // namespace
}  // namespace pmx

namespace pmx {
namespace {

// The records of the queries' events: the call's answer, then what it was decided on.
TEST(TransferCallEventTest, LogsTheAnswerAndItsData) {
    file::posix::FilesystemImpl filesystem;
    test::RecordingLogManager log(filesystem);
    NullAnalyticsManager analytics;
    test::TransferHarness harness(log, analytics, filesystem);
    // Initialize is never called, so the common part of the records keeps "?" for version and
    // destination.
    const std::shared_ptr<TransferWorkInterface> iface = harness.Create().WorkInterface();
    RecursiveMutex mutex;
    const TransferLock lock(mutex);
    struct Case {
        const char* name;
        std::shared_ptr<TransferLogEvent> event;
        std::string record;
    };
    const std::string head =
        "\"params\":{\"transferId\":\"t-1\",\"partnerId\":\"p1\","
        "\"packageId\":\"pkg\",\"versionId\":\"?\",\"destPath\":\"?\"}";
    // An IsSubset or IsSuperset event built without a failing path answers true, with one it
    // answers false. A path together with a size stands for a size mismatch, which sets
    // confirmSize to true and adds actualSize. The queried folder "/d" goes under data, while
    // params keep the transfer's own destination. Booleans and numbers are written as strings.
    const Case cases[] = {
        {"room", std::make_shared<CanTransferToEvent>(lock, iface, true, "/d", 10, 20, 5),
         "{\"event\":\"CanTransferTo\"," + head +
             ",\"returned\":\"true\",\"data\":{\"destPath\":\"\\/d\",\"allocatedSpace\":\"10\","
             "\"availableSpace\":\"20\",\"transferSize\":\"5\"}}"},
        {"subset", std::make_shared<IsSubsetEvent>(lock, iface, "/d", false),
         "{\"event\":\"IsSubset\"," + head +
             ",\"returned\":\"true\",\"data\":{\"destPath\":\"\\/d\",\"confirmSize\":\"false\"}}"},
        {"not a subset", std::make_shared<IsSubsetEvent>(lock, iface, "/d", false, "extra.txt"),
         "{\"event\":\"IsSubset\"," + head +
             ",\"returned\":\"false\",\"data\":{\"destPath\":\"\\/d\",\"confirmSize\":\"false\","
             "\"failure\":\"extra.txt\"}}"},
        {"wrong size", std::make_shared<IsSubsetEvent>(lock, iface, "/d", "a/one.bin", 7),
         "{\"event\":\"IsSubset\"," + head +
             ",\"returned\":\"false\",\"data\":{\"destPath\":\"\\/d\",\"confirmSize\":\"true\","
             "\"failure\":\"a\\/one.bin\",\"actualSize\":\"7\"}}"},
        {"superset", std::make_shared<IsSupersetEvent>(lock, iface, "/d", true),
         "{\"event\":\"IsSuperset\"," + head +
             ",\"returned\":\"true\",\"data\":{\"destPath\":\"\\/d\",\"ignoreHidden\":\"true\"}}"},
        {"not a superset", std::make_shared<IsSupersetEvent>(lock, iface, "/d", false, "two.bin"),
         "{\"event\":\"IsSuperset\"," + head +
             ",\"returned\":\"false\",\"data\":{\"destPath\":\"\\/d\",\"ignoreHidden\":\"false\","
             "\"failure\":\"two.bin\"}}"},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<TrackEventWork> work = log.CreateEventWork(EventType::Event);
        // Called directly instead of handing the event to the log, so its tree can be read at once
        // and compared without a time stamp.
        c.event->LogImpl(work);
        EXPECT_EQ(JsonTreeWriter::ToString(work->Tree()), c.record + "\n") << c.name;
    }
}

}  // namespace
}  // namespace pmx
