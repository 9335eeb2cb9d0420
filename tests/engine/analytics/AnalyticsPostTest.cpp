/*
 * Checks the analytics records from the property tree to the bytes that reach an HTTP endpoint.
 * The fixture runs a local server with one path for transfer reports and one for events; Post
 * fills a work's tree, hands it to a manager and waits for the recorder to see it end. Tests then
 * compare the reported status with what the server captured. Further tests cover the state names,
 * retries, concurrency, shutdown, endpoint routing and the manager that sends nothing.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/analytics/ErrorAnalyticsRequest.h"
#include "engine/analytics/JsonHttpAnalyticsEventWork.h"
#include "engine/analytics/JsonHttpAnalyticsManager.h"
#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/analytics/NullTrackEventWork.h"
#include "engine/analytics/OptimizerAnalyticsRequest.h"
#include "engine/analytics/SimpleEventAnalyticsRequest.h"
#include "engine/analytics/TransferAnalyticsRequest.h"
#include "engine/work/WorkExceptionData.h"
#include "http/CurlRequestFactory.h"
#include "http/RoundRobinSessionFactory.h"
#include "platform/PlatformVersion.h"
#include "tests/engine/analytics/AnalyticsTestSupport.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/DirectProxyFactory.h"
#include "tests/support/http/HttpServer.h"

namespace pmx {
namespace {

namespace pt = boost::property_tree;
using test::HttpFault;
using test::WorkRecorder;

// The ids reappear in the expected bodies below. destPath appears in none of them, so a record
// that leaked it would fail the exact comparison.
TransferParams Params() {
    TransferParams params;
    params.transferId = "t-3";
    params.SetPartnerId("p1").SetPackageId("pkg").SetVersionId("v2");
    params.destPath = "/never/sent";
    return params;
}

// What every record starts with, after its "pid", "pkgid" and "vid".
std::string Versions() {
    // The OS version is taken from the running machine, so the expected text holds on any host.
    return "\"pmxv\":\"1.3.5.4\",\"osv\":\"" + GlobalCachedPlatformVersion + "\"";
}

// Both arguments are complete JSON objects and are pasted in unquoted. Unlike a transfer record,
// this one carries no "tid".
std::string Frame(const std::string& metrics, const std::string& dimensions) {
    return "{\"pid\":\"p1\",\"pkgid\":\"pkg\",\"vid\":\"v2\"," + Versions() +
           ",\"metrics\":" + metrics + ",\"dimensions\":" + dimensions + "}";
}

// Numbers are passed as text because the record quotes them, and their exact formatting is part of
// what is compared.
std::string TransferRecord(const std::string& status, const std::string& bytes,
                           const std::string& duration) {
    return "{\"pid\":\"p1\",\"pkgid\":\"pkg\",\"vid\":\"v2\",\"tid\":\"t-3\"," + Versions() +
           ",\"status\":\"" + status + "\",\"transferBytes\":\"" + bytes + "\",\"duration\":\"" +
           duration + "\"}";
}

// An idle node still reports each metric, and its zero times print as "0" without a fraction.
const char kZeroMetrics[] =
    "{\"bytes\":\"0\",\"successBytes\":\"0\",\"firstByteTime\":\"0\",\"requestTime\":\"0\","
    "\"successTime\":\"0\",\"numRequests\":\"0\",\"numErrors\":\"0\","
    "\"numConnectFailures\":\"0\",\"numHttpServerErrors\":\"0\",\"numConnectionsReset\":\"0\","
    "\"numDataMismatches\":\"0\",\"numRequestTimeouts\":\"0\"}";

// The values all differ, so two metrics written under each other's names would show up in the
// body.
NodeMetrics SomeMetrics() {
    NodeMetrics m;
    m.bytes = 3000000;
    m.successBytes = 2000000;
    m.firstByteTime = 1500;
    m.requestTime = 100;
    m.successTime = 1;
    m.numRequests = 7;
    m.numErrors = 6;
    m.numConnectFailures = 1;
    m.numHttpServerErrors = 2;
    m.numConnectionsReset = 3;
    m.numDataMismatches = 4;
    m.numRequestTimeouts = 5;
    return m;
}

// Times go in as milliseconds and come out as seconds: 1500 becomes "1.5" and 1 becomes "0.001".
// 100 becomes "0.10000000000000001" because 0.1 has no exact binary form and shows it at 17
// significant digits.
const char kSomeMetrics[] =
    "{\"bytes\":\"3000000\",\"successBytes\":\"2000000\",\"firstByteTime\":\"1.5\","
    "\"requestTime\":\"0.10000000000000001\",\"successTime\":\"0.001\",\"numRequests\":\"7\","
    "\"numErrors\":\"6\",\"numConnectFailures\":\"1\",\"numHttpServerErrors\":\"2\","
    "\"numConnectionsReset\":\"3\",\"numDataMismatches\":\"4\",\"numRequestTimeouts\":\"5\"}";

// Keeps the server and the HTTP factories alive for a whole test. Managers refer to these members
// and are created inside the test bodies, so they are destroyed first.
class AnalyticsPostTest : public ::testing::Test {
protected:
    AnalyticsPostTest() {
        server_.ServeBody("/transfer", "ok", "text/plain");
        server_.ServeBody("/event", "ok", "text/plain");
    }

    // The defaults suit an ordinary post to the local server. A non-empty base sends both
    // endpoints elsewhere, as the closed-port case needs.
    std::unique_ptr<JsonHttpAnalyticsManager> Manager(uint64_t retries = 1, int64_t timeout = 10,
                                                      const std::string& base = "") {
        const std::string root = base.empty() ? server_.Url("") : base;
        return std::make_unique<JsonHttpAnalyticsManager>(requests_, sessions_, root + "/transfer",
                                                          root + "/event", 10, timeout, retries);
    }

    // Posts one event and waits for its work to end.
    WorkStatus Post(AnalyticsManager& manager, EventType type,
                    const std::function<void(pt::ptree&)>& fill, WorkRecorder& recorder) {
        std::shared_ptr<TrackEventWork> work = manager.CreateEventWork(type);
        fill(work->Tree());
        // Watching must start before the work is handed over, or a fast post could end unseen.
        recorder.Watch(*work);
        // The recorder may already hold results of earlier posts, so the wait is for one more than
        // now. Taking the count after tracking could include this very work and then wait for one
        // that never comes.
        const std::size_t before = recorder.Statuses().size();
        manager.TrackEventWork(work);
        EXPECT_TRUE(recorder.WaitForCompletions(before + 1));
        // The last status belongs to this work only because Post runs one work at a time.
        return recorder.Statuses().back();
    }

    test::HttpServer server_;
    test::DirectProxyFactory proxies_;
    // Built from proxies_, so it has to be declared after it.
    http::CurlRequestFactory requests_{proxies_};
    http::RoundRobinSessionFactory sessions_;
};

// One record to post, with the endpoint path and the body expected for it. The body is given
// without the final newline, which the test adds when it compares.
struct BodyCase {
    const char* name;
    EventType type;
    std::function<void(pt::ptree&)> fill;
    const char* path;
    std::string body;
};

void AppendFrame(pt::ptree& tree, const OutputManifest& request) {
    // A property tree represents an array as children with empty keys. push_back returns an
    // iterator to the new child, and the record is written into that child instead of the root.
    request.Write(tree.push_back({"", pt::ptree()})->second);
}

TEST_F(AnalyticsPostTest, PostsEachRecordAsExactJsonToItsEndpoint) {
    const TransferParams params = Params();
    const std::string bad = "q\"uote\\ ctl\x01\n tab\t \xC3\xA9\xCE\xB1 </script>";
    // Expected bodies are complete, so field order and escaping count as much as the values. The
    // "a.b" counter shows that a dot separates levels of the tree: it yields an object "b" level
    // inside "a" and not a key with a dot in it.
    const BodyCase cases[] = {
        {"PausedTransferIsActive", EventType::TransferReport,
         [&](pt::ptree& t) {
             // A paused transfer is still reported as "active", and its 1500 ms become "1.5".
             TransferAnalyticsRequest(params, TransferState::TransferringPaused, 1048576, 1500)
                 .Write(t);
         },
         "/transfer", TransferRecord("active", "1048576", "1.5")},
        {"CanceledTransfer", EventType::TransferReport,
         [&](pt::ptree& t) {
             TransferAnalyticsRequest(params, TransferState::Canceled, 0, 0).Write(t);
         },
         "/transfer", TransferRecord("canceled", "0", "0")},
        {"CompletedWithLargestCount", EventType::TransferReport,
         [&](pt::ptree& t) {
             // The largest 64-bit unsigned value would come out rounded from a double and as -1
             // from a signed integer.
             TransferAnalyticsRequest(params, TransferState::Completed, 18446744073709551615u, 100)
                 .Write(t);
         },
         "/transfer", TransferRecord("completed", "18446744073709551615", "0.10000000000000001")},
        {"Counter", EventType::Event,
         [&](pt::ptree& t) { SimpleEventAnalyticsRequest(params, "numStarts").Write(t); }, "/event",
         Frame("{\"numStarts\":\"1\"}", "{}")},
        {"DottedCounterNests", EventType::Event,
         [&](pt::ptree& t) { SimpleEventAnalyticsRequest(params, "a.b").Write(t); }, "/event",
         Frame("{\"a\":{\"b\":\"1\"}}", "{}")},
        {"ErrorWithoutText", EventType::Event,
         [&](pt::ptree& t) { ErrorAnalyticsRequest(params, "numFatalErrors", "").Write(t); },
         "/event", Frame("{\"numFatalErrors\":\"1\"}", "{}")},
        {"ErrorWithText", EventType::Event,
         [&](pt::ptree& t) {
             ErrorAnalyticsRequest(params, "numRetryableErrors", "error|2|libcurl error 7")
                 .Write(t);
         },
         "/event",
         Frame("{\"numRetryableErrors\":\"1\"}", "{\"error\":\"error|2|libcurl error 7\"}")},
        {"HostileErrorText", EventType::Event,
         [&](pt::ptree& t) { ErrorAnalyticsRequest(params, "numFatalErrors", bad).Write(t); },
         "/event",
         Frame("{\"numFatalErrors\":\"1\"}",
               "{\"error\":\"q\\\"uote\\\\ ctl\\u0001\\n tab\\t \xC3\xA9\\u03B1 <\\/script>\"}")},
        {"IdleNode", EventType::Event,
         [&](pt::ptree& t) { OptimizerAnalyticsRequest(params, "n1.test", {}).Write(t); }, "/event",
         Frame(kZeroMetrics, "{\"cdn\":\"n1.test\"}")},
        {"BusyNode", EventType::Event,
         [&](pt::ptree& t) {
             OptimizerAnalyticsRequest(params, "n2.test", SomeMetrics()).Write(t);
         },
         "/event", Frame(kSomeMetrics, "{\"cdn\":\"n2.test\"}")},
        {"CounterThenNodesAsArray", EventType::Event,
         [&](pt::ptree& t) {
             // The root gets nothing but children with empty keys, so it is written as a JSON
             // array in the order of these calls.
             AppendFrame(t, SimpleEventAnalyticsRequest(params, "numCompletes"));
             AppendFrame(t, OptimizerAnalyticsRequest(params, "n1.test", {}));
             AppendFrame(t, OptimizerAnalyticsRequest(params, "n2.test", SomeMetrics()));
         },
         "/event",
         "[" + Frame("{\"numCompletes\":\"1\"}", "{}") + "," +
             Frame(kZeroMetrics, "{\"cdn\":\"n1.test\"}") + "," +
             Frame(kSomeMetrics, "{\"cdn\":\"n2.test\"}") + "]"},
    };
    WorkRecorder recorder;
    // One manager serves all the cases, so the test also covers posting different records one
    // after another.
    auto manager = Manager();
    std::size_t posted = 0;
    for (const BodyCase& c : cases) {
        EXPECT_EQ(Post(*manager, c.type, c.fill, recorder).result, WorkResult::Success) << c.name;
        ++posted;
        // An assertion that stops the test, because the next line reads the last capture and there
        // must be one.
        ASSERT_TRUE(server_.WaitForCaptures(posted, test::kDeadline)) << c.name;
        // Posts run one at a time, so the newest capture is the one for this case.
        const test::HttpCapture capture = server_.Captures().back();
        EXPECT_EQ(capture.method, "POST") << c.name;
        EXPECT_EQ(capture.target, c.path) << c.name;
        EXPECT_EQ(capture.HeaderCount("Content-Type"), 1u) << c.name;
        EXPECT_EQ(capture.Header("Content-Type"), "application/json") << c.name;
        // Boost's write_json ends its output with a newline, and that newline is sent as part of
        // the body.
        EXPECT_EQ(capture.body, c.body + "\n") << c.name;
    }
    // Covers the whole table, since the recorder was shared by all its cases.
    EXPECT_EQ(recorder.Retries(), 0);
}

// Three states have names of their own; the other six, Unknown included, share "active".
TEST(TransferAnalyticsRequestTest, NamesEveryState) {
    const std::pair<TransferState, const char*> cases[] = {
        {TransferState::Unknown, "active"},
        {TransferState::Initializing, "active"},
        {TransferState::InitializingPaused, "active"},
        {TransferState::Initialized, "active"},
        {TransferState::Transferring, "active"},
        {TransferState::TransferringPaused, "active"},
        {TransferState::Suspended, "suspended"},
        {TransferState::Completed, "completed"},
        {TransferState::Canceled, "canceled"},
    };
    for (const auto& [state, name] : cases) {
        pt::ptree tree;
        TransferAnalyticsRequest(Params(), state, 1, 1).Write(tree);
        EXPECT_EQ(tree.get<std::string>("status"), name) << static_cast<int>(state);
    }
}

// One way for an endpoint to answer and the traffic that must follow. requests counts what reached
// the local server, so it is 0 for the closed port although attempts were made.
struct RetryCase {
    const char* name;
    int status;  // 0: answer 200; -1: nobody listens on the port
    uint64_t retries;
    std::size_t requests;
    WorkResult result;
    int retryCallbacks;
};

// A retryable failure is tried once and then up to the configured number of retries: 502 with
// three retries makes 4 requests and 3 retry callbacks. A 404 is fatal and ends after 1 request,
// even though a retry is allowed.
TEST_F(AnalyticsPostTest, RetriesServerAndConnectionFailuresOnly) {
    const test::ClosedPort closed;
    const std::string closedBase = "http://" + closed.HostPort();
    const RetryCase cases[] = {
        {"Ok", 0, 1, 1, WorkResult::Success, 0},
        {"ServiceUnavailableOnceMore", 503, 1, 2, WorkResult::RetryableError, 1},
        {"NotFoundNotRetried", 404, 1, 1, WorkResult::FatalError, 0},
        {"NoRetriesConfigured", 500, 0, 1, WorkResult::RetryableError, 0},
        {"ThreeRetries", 502, 3, 4, WorkResult::RetryableError, 3},
        {"ClosedPort", -1, 1, 0, WorkResult::RetryableError, 1},
    };
    for (const RetryCase& c : cases) {
        // A status set for the previous case would otherwise still answer this one.
        server_.ClearFaults();
        if (c.status > 0) server_.AddFault(HttpFault::Status("/event", c.status));
        // Captures pile up over the cases, so each case compares the growth and not the total.
        const std::size_t before = server_.Captures().size();
        // A new recorder for each case makes its retry count start at zero.
        WorkRecorder recorder;
        auto manager = Manager(c.retries, 10, c.status < 0 ? closedBase : "");
        const WorkStatus status = Post(
            *manager, EventType::Event,
            [](pt::ptree& t) { SimpleEventAnalyticsRequest(Params(), "numPauses").Write(t); },
            recorder);
        EXPECT_EQ(status.result, c.result) << c.name;
        // The final status no longer asks for a retry, even where the result is RetryableError: by
        // then the retries are used up.
        EXPECT_FALSE(status.retry) << c.name;
        // An HTTP or connection failure carries no data, unlike the exception in the test below.
        EXPECT_EQ(status.data, nullptr) << c.name;
        EXPECT_EQ(recorder.Retries(), c.retryCallbacks) << c.name;
        EXPECT_EQ(server_.Captures().size() - before, c.requests) << c.name;
    }
}

TEST_F(AnalyticsPostTest, UnwritableTreeFailsWithoutPosting) {
    WorkRecorder recorder;
    auto manager = Manager();
    const WorkStatus status = Post(
        *manager, EventType::Event,
        [](pt::ptree& t) {
            // Gives "a" both a child and a value of its own. JSON has no form for such a node, so
            // write_json throws.
            t.put("a.b", "1");
            t.get_child("a").put_value("both");
        },
        recorder);
    EXPECT_EQ(status.result, WorkResult::FatalError);
    // The exception travels inside the status, so the caller learns of it without anything being
    // thrown across threads.
    EXPECT_NE(std::dynamic_pointer_cast<const WorkExceptionData>(status.data), nullptr);
    EXPECT_EQ(recorder.Retries(), 0);
    // The tree is serialized before anything is sent, so no partial body reaches the server.
    EXPECT_TRUE(server_.Captures().empty());
}

// Queues many posts without waiting in between, so that the pool's threads work at the same time,
// and then checks that none is lost and that connections are reused.
TEST_F(AnalyticsPostTest, ConcurrentPostsShareTheSessionsConnections) {
    constexpr std::size_t kPosts = 24;
    WorkRecorder recorder;
    auto manager = Manager();
    for (std::size_t i = 0; i < kPosts; ++i) {
        std::shared_ptr<TrackEventWork> work = manager->CreateEventWork(EventType::Event);
        SimpleEventAnalyticsRequest(Params(), "n" + std::to_string(i)).Write(work->Tree());
        // One recorder watches all the works, so the completions can be awaited as a single count.
        recorder.Watch(*work);
        manager->TrackEventWork(work);
    }
    ASSERT_TRUE(recorder.WaitForCompletions(kPosts));
    for (const WorkStatus& status : recorder.Statuses()) {
        EXPECT_EQ(status.result, WorkResult::Success);
    }
    // An exact count: a lost post would make it smaller and a repeated one larger.
    EXPECT_EQ(server_.Captures().size(), kPosts);
    // Three pool threads, one pooled session: never more handles, so connections, than threads.
    EXPECT_LE(server_.AcceptedConnections(), JsonHttpAnalyticsManager::kThreads);
}

TEST_F(AnalyticsPostTest, NeitherTrackingNorShutdownWaitsForAStalledEndpoint) {
    // The endpoint would answer long after any test deadline; no time-out is set either, so only
    // the manager's shutdown can end the post.
    server_.AddFault(HttpFault::Delay("/event", std::chrono::hours(1)));
    WorkRecorder recorder;
    // The second argument is the time-out, and 0 turns it off.
    auto manager = Manager(1, 0);
    std::shared_ptr<TrackEventWork> work = manager->CreateEventWork(EventType::Event);
    SimpleEventAnalyticsRequest(Params(), "numStarts").Write(work->Tree());
    recorder.Watch(*work);
    manager->TrackEventWork(work);
    // Makes sure the post is really under way, so that shutdown has to interrupt a running request
    // and not just drop a queued one.
    ASSERT_TRUE(server_.WaitForCaptures(1, test::kDeadline));
    // The server has the request but has not answered, so no result may have been reported yet.
    EXPECT_TRUE(recorder.Statuses().empty());
    // Queued behind the stalled post's neighbours or not, these are dropped at shutdown.
    for (int i = 0; i < 5; ++i) {
        // These events are not watched, so whatever becomes of them adds nothing to the recorder.
        manager->CopyAndTrackEvent(EventType::Event, work->Tree());
    }
    // Destroying the manager has to end the stalled post. There is no wait after this line, so the
    // status must be in by the time reset returns.
    manager.reset();
    ASSERT_EQ(recorder.Statuses().size(), 1u);
    // A post cut off by shutdown counts as fatal, although a retry was configured.
    EXPECT_EQ(recorder.Statuses()[0].result, WorkResult::FatalError);
}

// Runs the usual sequence of create, watch and track on the manager that does nothing, and expects
// the recorder to stay silent.
TEST(NullAnalyticsManagerTest, AcceptsWorksAndRunsNone) {
    WorkRecorder recorder;
    {
        // The inner scope ends the manager before the last check, so works run during its
        // destruction would be noticed too.
        NullAnalyticsManager manager;
        for (EventType type : {EventType::Event, EventType::TransferReport}) {
            std::shared_ptr<TrackEventWork> work = manager.CreateEventWork(type);
            ASSERT_NE(std::dynamic_pointer_cast<NullTrackEventWork>(work), nullptr);
            EXPECT_EQ(work->Type(), type);
            recorder.Watch(*work);
            manager.TrackEventWork(work);
            manager.CopyAndTrackEvent(type, pt::ptree());
            // Calling Execute directly succeeds, yet reports nothing to the recorder.
            EXPECT_EQ(work->Execute().result, WorkResult::Success);
        }
    }
    EXPECT_TRUE(recorder.Statuses().empty());
}

// Checks the URL chosen when a work is created. No work is tracked, so nothing is sent and the
// addresses need no listener.
TEST(JsonHttpAnalyticsManagerRoutingTest, OnlyTransferReportsGoToTheTransferEndpoint) {
    test::DirectProxyFactory proxies;
    http::CurlRequestFactory requests(proxies);
    http::RoundRobinSessionFactory sessions;
    JsonHttpAnalyticsManager manager(requests, sessions, "http://127.0.0.1:1/t",
                                     "http://127.0.0.1:1/e", 10, 10, 1);
    // The last case joins two event types with "|" and shows that such a combination goes to the
    // event endpoint and keeps its full type.
    const std::pair<EventType, const char*> cases[] = {
        {EventType::TransferReport, "http://127.0.0.1:1/t"},
        {EventType::Event, "http://127.0.0.1:1/e"},
        {EventType::Error | EventType::Major, "http://127.0.0.1:1/e"},
    };
    for (const auto& [type, url] : cases) {
        auto work =
            std::dynamic_pointer_cast<JsonHttpAnalyticsEventWork>(manager.CreateEventWork(type));
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(work->Url(), url);
        EXPECT_EQ(work->Type(), type);
        // A new work starts with an empty tree, which the caller fills before tracking it.
        EXPECT_TRUE(work->Tree().empty());
    }
}

}  // namespace
}  // namespace pmx
