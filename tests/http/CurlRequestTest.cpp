/*
 * Runs CurlRequest against a local HttpServer and checks the final Status, the bytes handed to the
 * writer and the requests the server captured. Content and faults are registered on the server
 * first, then Params pairs a URL with a writer, and GetResponse blocks until the transfer has
 * ended. Tests that abort or reset a running transfer therefore call GetResponse on a second
 * thread and join it before they read its status. Writers are used by reference, so they are
 * declared ahead of the request that writes to them.
 */
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "http/CurlRequest.h"
#include "http/StringstreamWriter.h"
#include "http/UserAgent.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/HttpServer.h"

namespace pmx::http {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::HttpContent;
using test::HttpFault;
using test::HttpServer;

// Only a failing test waits this long: WaitForBytes returns as soon as enough bytes are there.
constexpr auto kDeadline = 30s;
// The first label has 70 characters, 7 more than the 63 that DNS allows.
const std::string kUnresolvableUrl = "http://" + std::string(70, 'a') + ".test/body";

// Records what arrives and lets another thread wait for it.
class WatchingWriter : public WriteCallback {
public:
    Status Write(const unsigned char* data, unsigned long length) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            body_.append(reinterpret_cast<const char*>(data), length);
        }
        // Notified after the lock is released, so a woken waiter can take the mutex at once. No
        // growth is missed, because body_ changes only under that mutex.
        arrived_.notify_all();
        // The full length tells the request that the block was taken whole; a smaller count would
        // end the transfer as a failed write, as WriterFailuresKeepTheirState shows.
        return Status(State::Success, length);
    }
    // Returns false if fewer than count bytes have come within kDeadline. The condition is tested
    // before the first sleep, so bytes that came earlier count, and a spurious wake-up does not
    // end the wait.
    bool WaitForBytes(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, kDeadline, [&] { return body_.size() >= count; });
    }
    // Copies under the lock, so the result stays valid while the transfer thread goes on
    // appending.
    std::string Body() {
        std::lock_guard<std::mutex> lock(mutex_);
        return body_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string body_;
};

// Answers every block with a fixed status.
class FailingWriter : public WriteCallback {
public:
    explicit FailingWriter(Status answer) : answer_(std::move(answer)) {}
    Status Write(const unsigned char*, unsigned long) override { return answer_; }

private:
    Status answer_;
};

class CurlRequestTest : public ::testing::Test {
protected:
    CurlRequestTest() { server_.Serve("/body", HttpContent::FromPattern(kBodySize)); }

    // The Params made here share writer_; tests that need a separate body build their own stream
    // and writer.
    Params ParamsFor(const std::string& path) { return Params(server_.Url(path), writer_); }

    static constexpr uint64_t kBodySize = 100000;
    HttpServer server_;
    // Must stay above writer_, which is initialised from it: members are constructed in the order
    // of their declaration.
    std::stringstream body_;
    StringstreamWriter writer_{body_};
};

TEST_F(CurlRequestTest, FetchesBodyAndReportsTheConnection) {
    CurlRequest request(ParamsFor("/body"), nullptr);
    EXPECT_EQ(request.GetStatus().state, State::NotStarted);

    const Status status = request.GetResponse();

    EXPECT_EQ(status.state, State::Success);
    EXPECT_EQ(status.bytesWritten, kBodySize);
    EXPECT_EQ(status.responseCode, 200);
    EXPECT_EQ(status.ip, "127.0.0.1");
    EXPECT_EQ(status.errorSummary, "");
    EXPECT_EQ(status.proxyUrl, "");
    EXPECT_EQ(body_.str(), HttpContent::PatternBytes(0, kBodySize));
    // The first byte falls within the request, so its time can equal the total but not exceed it.
    EXPECT_GE(status.requestTimeMs, status.firstByteTimeMs);
    // Finished requests do not run again.
    EXPECT_EQ(request.GetResponse().bytesWritten, kBodySize);
    // The byte count above would be 100000 for a second transfer as well; only the number of
    // captures tells a stored result from a repeated fetch.
    EXPECT_EQ(server_.Captures().size(), 1u);
}

TEST_F(CurlRequestTest, SendsTheRangeAskedForAndTakesExactlyThatRange) {
    struct Case {
        uint64_t begin;
        // Inclusive, so 1000-1999 is 1000 bytes and 0-0 is one byte. -1 leaves the range open:
        // from 1000 to the end of the body are 99000 bytes.
        int64_t end;
        const char* header;
        uint64_t bodyLength;
    };
    const Case cases[] = {
        {1000, 1999, "bytes=1000-1999", 1000},
        {0, 0, "bytes=0-0", 1},
        {kBodySize - 1, static_cast<int64_t>(kBodySize) - 1, "bytes=99999-99999", 1},
        {1000, -1, "bytes=1000-", kBodySize - 1000},
    };
    for (const Case& c : cases) {
        // A server for each case makes the first capture the request of that case.
        HttpServer server;
        server.Serve("/body", HttpContent::FromPattern(kBodySize));
        std::stringstream body;
        StringstreamWriter writer(body);
        Params params(server.Url("/body"), writer);
        params.rangeBegin = c.begin;
        params.rangeEnd = c.end;
        CurlRequest request(params, nullptr);

        const Status status = request.GetResponse();

        EXPECT_EQ(status.state, State::Success) << c.header << ": " << status.errorSummary;
        EXPECT_EQ(status.responseCode, 206) << c.header;
        EXPECT_EQ(body.str(), HttpContent::PatternBytes(c.begin, c.bodyLength)) << c.header;
        EXPECT_EQ(server.Captures().at(0).Header("Range"), c.header);
    }
}

struct FailureCase {
    const char* name;
    // Called with a fresh server and with Params for /body before the request is built; it may add
    // faults, change the parameters or do both.
    std::function<void(HttpServer&, Params&)> arrange;
    State state;
    // The start of the expected errorSummary.
    std::string summary;
};

TEST_F(CurlRequestTest, EveryFailureEndsInItsState) {
    ClosedPort closedPort;
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closedPort.Port()) + "/";
    // The summaries pin libcurl's error number and the response code. HTTP 0 stands for a transfer
    // that ended before a response code was received.
    const FailureCase cases[] = {
        {"unsupported scheme", [](HttpServer&, Params& p) { p.url = "gopher://127.0.0.1/x"; },
         State::InvalidRequest, "libcurl error 1 (HTTP 0)"},
        {"local file", [](HttpServer&, Params& p) { p.url = "file:///etc/hostname"; },
         State::InvalidRequest, "libcurl error 1 (HTTP 0)"},
        {"malformed", [](HttpServer&, Params& p) { p.url = "http://[127.0.0.1/x"; },
         State::InvalidRequest, "libcurl error 3 (HTTP 0)"},
        {"empty", [](HttpServer&, Params& p) { p.url = ""; }, State::InvalidRequest,
         "libcurl error 3 (HTTP 0)"},
        {"refused", [&](HttpServer&, Params& p) { p.url = closedUrl; }, State::ConnectFailed,
         "libcurl error 7 (HTTP 0)"},
        // A label longer than DNS allows: the resolver refuses the name without asking anyone.
        {"name not found", [](HttpServer&, Params& p) { p.url = kUnresolvableUrl; },
         State::ResolveFailed, "libcurl error 6 (HTTP 0)"},
        {"404", [](HttpServer& s, Params& p) { p.url = s.Url("/missing"); }, State::HttpClientError,
         "libcurl error 22 (HTTP 404)"},
        {"416",
         [](HttpServer&, Params& p) {
             // The last position in the body is 99999, so a range that starts at 100000 holds no
             // byte the server could send.
             p.rangeBegin = kBodySize;
             p.rangeEnd = kBodySize + 9;
         },
         State::HttpClientError, "libcurl error 22 (HTTP 416)"},
        {"503", [](HttpServer& s, Params&) { s.AddFault(HttpFault::Status("/body", 503)); },
         State::HttpServerError, "libcurl error 22 (HTTP 503)"},
        {"reset mid-body",
         [](HttpServer& s, Params&) {
             // The expected summary breaks off before the response code, so the case passes
             // whether or not the headers were read ahead of the reset.
             HttpFault fault;
             fault.resetAfter = 5000;
             s.AddFault(fault);
         },
         State::ConnectionReset, "libcurl error 56 (HTTP "},
        {"closed early",
         [](HttpServer& s, Params&) {
             // Only 5000 of the 100000 bytes arrive. A body that ends too early counts as wrong
             // data, unlike the reset above, which counts as a lost connection.
             HttpFault fault;
             fault.closeAfter = 5000;
             s.AddFault(fault);
         },
         State::DataMismatch, "libcurl error 18 (HTTP 200)"},
        {"stalled",
         [](HttpServer& s, Params& p) {
             // The headers and 5000 bytes arrive before the stall, hence HTTP 200 in the summary.
             // The next case times out while still waiting for the headers and so reports HTTP 0.
             HttpFault fault;
             fault.stallAfter = 5000;
             s.AddFault(fault);
             p.timeout = 1;
         },
         State::Timeout, "libcurl error 28 (HTTP 200)"},
        {"no answer in time",
         [](HttpServer& s, Params& p) {
             s.AddFault(HttpFault::Delay("/body", 60s));
             p.timeout = 1;
         },
         State::Timeout, "libcurl error 28 (HTTP 0)"},
        {"below the low-speed limit",
         [](HttpServer& s, Params& p) {
             // 10 bytes every 100 ms make about 100 bytes a second. That stays below the limit of
             // 1000 for longer than the one second allowed, so the transfer is given up although
             // data keeps coming.
             s.AddFault(HttpFault::Trickle("/body", 10, 100ms));
             p.lowSpeedLimit = 1000;
             p.lowSpeedTime = 1;
         },
         State::Timeout, "libcurl error 28 (HTTP 200)"},
        {"more than the range",
         [](HttpServer& s, Params& p) {
             // Both ends are inclusive, so 100-199 means 100 bytes, and the 10 extra ones must be
             // noticed instead of being passed off as part of the range.
             HttpFault fault;
             fault.extraBytes = 10;
             s.AddFault(fault);
             p.rangeBegin = 100;
             p.rangeEnd = 199;
         },
         State::DataMismatch, "range mismatch: asked for bytes 100-199, got more than 100 bytes"},
        {"range ignored",
         [](HttpServer& s, Params& p) {
             // The whole body starts at position 0, so taking it for the range 100-199 would put
             // the wrong bytes in place.
             HttpFault fault;
             fault.ignoreRange = true;
             s.AddFault(fault);
             p.rangeBegin = 100;
             p.rangeEnd = 199;
         },
         State::DataMismatch, "range mismatch: asked for bytes 100-199, got the whole body"},
        {"less than the range",
         [](HttpServer& s, Params& p) {
             HttpFault fault;
             // The server admits the shorter range in its header: 199 less 10 gives 100-189. The
             // mismatch shows there, and the summary quotes it.
             fault.shortenRangeBy = 10;
             s.AddFault(fault);
             p.rangeBegin = 100;
             p.rangeEnd = 199;
         },
         State::DataMismatch,
         "range mismatch: asked for bytes 100-199, got Content-Range \"bytes 100-189/"},
        {"range beyond the end of the body",
         [](HttpServer&, Params& p) {
             // The range asks for 100 bytes, 99990 to 100089, but only the last 10 exist. HTTP
             // lets a server answer with the part it has; CurlRequest counts anything but the
             // exact range as a failure.
             p.rangeBegin = kBodySize - 10;
             p.rangeEnd = kBodySize + 89;
         },
         State::DataMismatch,
         "range mismatch: asked for bytes 99990-100089, got Content-Range \"bytes 99990-99999/"},
        {"whole body shorter than the range",
         [](HttpServer& s, Params& p) {
             // This range starts at 0, where the whole body starts too, so the summary names the
             // length instead: 0-100099 asks for 100100 bytes and 100000 came.
             HttpFault fault;
             fault.ignoreRange = true;
             s.AddFault(fault);
             p.rangeEnd = kBodySize + 99;
         },
         State::DataMismatch, "range mismatch: asked for bytes 0-100099, got 100000 bytes"},
        {"negative time-out", [](HttpServer&, Params& p) { p.timeout = -1; }, State::InvalidRequest,
         "libcurl error 43 (HTTP 0)"},
        {"connect time-out beyond what libcurl takes",
         [](HttpServer&, Params& p) { p.connectTimeout = std::numeric_limits<int64_t>::max(); },
         State::InvalidRequest, "libcurl error 43 (HTTP 0)"},
        {"two redirects",
         [](HttpServer& s, Params& p) {
             // The first redirect is followed and the second refused, so the code in the summary
             // is the 302 that /b answered.
             s.AddFault(HttpFault::Redirect("/a", "/b"));
             s.AddFault(HttpFault::Redirect("/b", "/body"));
             p.url = s.Url("/a");
         },
         State::UnknownError, "libcurl error 47 (HTTP 302)"},
    };
    for (const FailureCase& c : cases) {
        // Faults and captures belong to one server, so a new one keeps the cases apart.
        HttpServer server;
        server.Serve("/body", HttpContent::FromPattern(kBodySize));
        std::stringstream body;
        StringstreamWriter writer(body);
        Params params(server.Url("/body"), writer);
        c.arrange(server, params);
        CurlRequest request(params, nullptr);

        const Status status = request.GetResponse();

        EXPECT_EQ(status.state, c.state) << c.name << ": " << status.errorSummary;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for a prefix.
        EXPECT_EQ(status.errorSummary.rfind(c.summary, 0), 0u)
            << c.name << ": " << status.errorSummary;
        EXPECT_LE(status.bytesWritten, kBodySize) << c.name;
        // DataMismatch is left out because it includes the range mismatches, whose summaries carry
        // no libcurl error number.
        if (c.state != State::DataMismatch) {
            EXPECT_NE(status.errorDetails, "") << c.name;
        }
        // The body of an error answer must not reach the writer, where it would pass for content.
        if (status.responseCode >= 400) {
            EXPECT_EQ(status.bytesWritten, 0u) << c.name;
        }
        // This has to be checked before the good request below, which adds a capture of its own.
        if (c.state == State::InvalidRequest) {
            EXPECT_EQ(server.Captures().size(), 0u) << c.name << ": nothing may be sent";
        }

        // The same request, reset as a pool reuses it, runs a good one: no failure spoils it.
        server.ClearFaults();
        // The first stream may hold part of the failed transfer, so the good run gets an empty
        // one.
        std::stringstream goodBody;
        StringstreamWriter goodWriter(goodBody);
        // These Params carry none of the ranges or limits that arrange set. An option or error
        // left behind in the reused request would make the next transfer fail or come up short.
        ASSERT_TRUE(request.Reset(Params(server.Url("/body"), goodWriter), nullptr)) << c.name;
        const Status good = request.GetResponse();
        EXPECT_EQ(good.state, State::Success)
            << c.name << ", then a good request: " << good.errorSummary << ": "
            << good.errorDetails;
        // The comparison sits inside EXPECT_TRUE so that a mismatch does not print two bodies of
        // 100000 bytes.
        EXPECT_TRUE(goodBody.str() == HttpContent::PatternBytes(0, kBodySize)) << c.name;
    }
}

TEST_F(CurlRequestTest, FollowsOneRedirect) {
    server_.AddFault(HttpFault::Redirect("/old", "/body"));
    CurlRequest request(ParamsFor("/old"), nullptr);

    const Status status = request.GetResponse();

    EXPECT_EQ(status.state, State::Success);
    // The total matches /body alone, so nothing from the redirect answer is counted.
    EXPECT_EQ(status.bytesWritten, kBodySize);
}

TEST_F(CurlRequestTest, WriterFailuresKeepTheirState) {
    struct Case {
        State writerState;
        uint64_t writerCount;
        // DataMismatch and OutOfMemory pass through to the caller. Timeout does not, since from a
        // writer it would look like a time-out of the transfer; it becomes WriteFailed, and so
        // does a short count reported with Success.
        State expected;
    };
    const Case cases[] = {
        {State::WriteFailed, 0, State::WriteFailed},
        {State::Success, 10, State::WriteFailed},  // took fewer bytes than offered
        {State::DataMismatch, 0, State::DataMismatch},
        {State::OutOfMemory, 0, State::OutOfMemory},
        {State::Timeout, 0, State::WriteFailed},
    };
    for (const Case& c : cases) {
        Status answer(c.writerState, c.writerCount);
        answer.errorSummary = "writer says no";
        FailingWriter writer(answer);
        CurlRequest request(Params(server_.Url("/body"), writer), nullptr);

        const Status status = request.GetResponse();

        EXPECT_EQ(status.state, c.expected) << int(c.writerState);
        // The first block that is not taken ends the transfer, so the total is the count from that
        // single call: 10 for the short write and 0 for the others.
        EXPECT_EQ(status.bytesWritten, c.writerCount) << int(c.writerState);
        // After a short write the writer's own state is Success, so its text is not expected as
        // the reason.
        if (c.writerState != State::Success) {
            EXPECT_EQ(status.errorSummary, "writer says no");
        }
    }
}

TEST_F(CurlRequestTest, AbortBeforeStartSendsNothing) {
    CurlRequest request(ParamsFor("/body"), nullptr);
    // The abort is remembered although nothing is running yet, and the later GetResponse ends as
    // Aborted.
    request.Abort();

    const Status status = request.GetResponse();

    EXPECT_EQ(status.state, State::Aborted);
    EXPECT_EQ(status.errorSummary, "");
    // Counts connections instead of captures, so even a connect without a request would be
    // noticed.
    EXPECT_EQ(server_.AcceptedConnections(), 0u);
}

TEST_F(CurlRequestTest, AbortDuringTransferStopsIt) {
    // At 100 bytes every 20 ms the body would take about 20 seconds, which leaves ample time to
    // abort in the middle.
    server_.AddFault(HttpFault::Trickle("/body", 100, 20ms));
    WatchingWriter writer;
    CurlRequest request(Params(server_.Url("/body"), writer), nullptr);
    Status status;
    // The thread writes status, so it may be read here only after the join.
    std::thread transfer([&] { status = request.GetResponse(); });

    // A byte at the writer proves that the transfer has begun; without this wait the state could
    // still be NotStarted.
    ASSERT_TRUE(writer.WaitForBytes(1));
    EXPECT_EQ(request.GetStatus().state, State::Running);
    request.Abort();
    transfer.join();

    EXPECT_EQ(status.state, State::Aborted);
    EXPECT_EQ(status.errorSummary, "");
    EXPECT_LT(status.bytesWritten, kBodySize);
    // How much arrived depends on timing, but it must be an unbroken beginning of the body.
    EXPECT_EQ(writer.Body(), HttpContent::PatternBytes(0, writer.Body().size()));
}

TEST_F(CurlRequestTest, AbortRacingTheTransferEndsInOneOfItsStates) {
    server_.Serve("/large", HttpContent::FromPattern(1 << 20));
    // Round 0 aborts without delay and round 39 after 1950 status reads, which moves the abort
    // along the transfer. The reads also make GetStatus run against a transfer on another thread.
    for (int round = 0; round < 40; ++round) {
        std::stringstream body;
        StringstreamWriter writer(body);
        CurlRequest request(Params(server_.Url("/large"), writer), nullptr);
        Status status;
        std::thread transfer([&] { status = request.GetResponse(); });
        // Abort at a different point of the transfer each round.
        for (int spin = 0; spin < round * 50; ++spin) (void)request.GetStatus();
        request.Abort();
        transfer.join();

        // Either side may win the race. What must not happen is a mixture, such as Success with
        // part of the body or Aborted with an error summary.
        if (status.state == State::Success) {
            EXPECT_EQ(status.bytesWritten, 1u << 20) << round;
        } else {
            EXPECT_EQ(status.state, State::Aborted) << round;
            EXPECT_EQ(status.errorSummary, "") << round;
            EXPECT_EQ(body.str(), HttpContent::PatternBytes(0, body.str().size())) << round;
        }
        // An abort that came too late must not alter the stored status after GetResponse has
        // returned it.
        EXPECT_EQ(request.GetStatus().state, status.state) << round;
    }
}

TEST_F(CurlRequestTest, AbortAfterSuccessChangesNothing) {
    CurlRequest request(ParamsFor("/body"), nullptr);
    ASSERT_EQ(request.GetResponse().state, State::Success);

    request.Abort();

    EXPECT_EQ(request.GetStatus().state, State::Success);
}

TEST_F(CurlRequestTest, ResetIsRefusedWhileRunningAndReusesTheConnectionAfter) {
    server_.ServeBody("/slow", "x");
    // The trickle keeps the first transfer running until it is aborted, so Reset surely meets a
    // busy request.
    server_.AddFault(HttpFault::Trickle("/body", 100, 20ms));
    WatchingWriter writer;
    CurlRequest request(Params(server_.Url("/body"), writer), nullptr);
    std::thread transfer([&] { (void)request.GetResponse(); });
    ASSERT_TRUE(writer.WaitForBytes(1));

    EXPECT_FALSE(request.Reset(ParamsFor("/slow"), nullptr));
    // A refused Reset must leave the running transfer and its state as they were.
    EXPECT_EQ(request.GetStatus().state, State::Running);
    request.Abort();
    transfer.join();

    // After the end: a reset request runs the new URL, on the same handle.
    server_.ClearFaults();
    ASSERT_TRUE(request.Reset(ParamsFor("/body"), nullptr));
    EXPECT_EQ(request.GetStatus().state, State::NotStarted);
    EXPECT_EQ(request.GetResponse().state, State::Success);
    // Counted only after the complete fetch of /body, whose connection is left open for another
    // request. The aborted transfer broke off in mid-body, so its connection could not serve for
    // this.
    const uint64_t connections = server_.AcceptedConnections();
    ASSERT_TRUE(request.Reset(ParamsFor("/slow"), nullptr));
    const Status status = request.GetResponse();
    EXPECT_EQ(status.state, State::Success);
    EXPECT_EQ(status.bytesWritten, 1u);
    EXPECT_EQ(server_.AcceptedConnections(), connections) << "the open connection is reused";
}

TEST_F(CurlRequestTest, PostCarriesOneExtraHeaderAndGetNone) {
    server_.ServeBody("/post", "ok");
    Params post = ParamsFor("/post");
    post.method = Method::Post;
    post.contentType = "application/json";
    // The length of 12 keeps the zero byte in the body: 7 characters of JSON, the zero and 4 more.
    // Without it the string would end at the zero, and a body cut off there would go unnoticed.
    post.body = std::string("{\"a\":1}\0tail", 12);
    CurlRequest posting(post, nullptr);
    CurlRequest getting(ParamsFor("/post"), nullptr);

    ASSERT_EQ(posting.GetResponse().state, State::Success);
    ASSERT_EQ(getting.GetResponse().state, State::Success);

    // The two requests ran one after the other, so the captures stand in that order.
    const auto captures = server_.Captures();
    ASSERT_EQ(captures.size(), 2u);
    const test::HttpCapture& p = captures[0];
    const test::HttpCapture& g = captures[1];
    EXPECT_EQ(p.method, "POST");
    EXPECT_EQ(p.body, post.body);
    EXPECT_EQ(p.HeaderCount("Content-Type"), 1u);
    EXPECT_EQ(p.Header("Content-Type"), "application/json");
    EXPECT_EQ(p.Header("User-Agent"), UserAgent());
    EXPECT_EQ(g.method, "GET");
    EXPECT_EQ(g.HeaderCount("Content-Type"), 0u);
    EXPECT_EQ(g.Header("User-Agent"), UserAgent());
    // Besides the body's own framing, POST adds nothing but its Content-Type.
    EXPECT_EQ(p.headers.size(), g.headers.size() + 2) << "Content-Type and Content-Length";
}

TEST_F(CurlRequestTest, AcceptEncodingOnlyWithoutRange) {
    Params plain = ParamsFor("/body");
    plain.acceptEncoding = "gzip";
    // The copy still asks for gzip, so a missing header on the wire means that the range
    // suppressed it. Positions in a compressed body are not positions in the plain one.
    Params ranged = plain;
    ranged.rangeBegin = 0;
    ranged.rangeEnd = 99;
    CurlRequest plainRequest(plain, nullptr);
    CurlRequest rangedRequest(ranged, nullptr);
    ASSERT_EQ(plainRequest.GetResponse().state, State::Success);
    ASSERT_EQ(rangedRequest.GetResponse().state, State::Success);

    const auto captures = server_.Captures();
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0].Header("Accept-Encoding"), "gzip");
    EXPECT_EQ(captures[0].HeaderCount("Range"), 0u);
    EXPECT_EQ(captures[1].HeaderCount("Accept-Encoding"), 0u);
    EXPECT_EQ(captures[1].Header("Range"), "bytes=0-99");
}

TEST(CurlRequestTimeCapTest, CapsAtTheRequestsOwnBudget) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t connectTimeout;
        int64_t timeout;
        uint64_t capMs;
    };
    // The two limits are seconds and add up: 10 + 30 gives 40000 ms in either order. A negative
    // connect limit counts as 0, so -5 and 30 give 30000. Without a positive whole-request limit
    // the cap is seven days, 604800000 ms. A sum too large for milliseconds stops at the largest
    // uint64_t instead of wrapping around.
    const Case cases[] = {
        {10, 30, 40000},     {30, 10, 40000},
        {-1, -1, 604800000}, {-5, 30, 30000},
        {5, 0, 604800000},  // no whole-request limit: nothing to cap against
        {0, 0, 604800000},   {kMax, kMax, std::numeric_limits<uint64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CurlRequest::TimeCapMs(c.connectTimeout, c.timeout), c.capMs)
            << c.connectTimeout << ", " << c.timeout;
    }
}

TEST_F(CurlRequestTest, ReportedTimesStayWithinTheCap) {
    server_.AddFault(HttpFault::Delay("/body", 60s));
    Params params = ParamsFor("/body");
    params.connectTimeout = 0;  // libcurl's default
    params.timeout = 1;
    CurlRequest request(params, nullptr);

    const Status status = request.GetResponse();

    EXPECT_EQ(status.state, State::Timeout);
    // The cap is (0 + 1) * 1000 ms. A time-out can be noticed slightly late, so an uncapped
    // measurement could exceed it.
    EXPECT_LE(status.requestTimeMs, 1000u);
    EXPECT_GT(status.requestTimeMs, 0u);
}

}  // namespace
}  // namespace pmx::http
