#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/CurlRequestFactory.h"
#include "http/Request.h"
#include "http/RoundRobinRequestPool.h"
#include "http/RoundRobinSessionFactory.h"
#include "http/Session.h"
#include "http/StringstreamWriter.h"
#include "tests/support/http/DirectProxyFactory.h"
#include "tests/support/http/HttpServer.h"

namespace pmx::http {
namespace {

using test::HttpContent;

// A request that only records resets; `running` makes it refuse them.
class FakeRequest : public Request {
public:
    explicit FakeRequest(bool running = false) : running_(running) {}
    Status GetResponse() override { return Status(); }
    Status GetStatus() const override { return Status(); }
    void Abort() override {}
    bool Reset(const Params&, std::shared_ptr<Proxy>) override {
        ++resets;
        return !running_;
    }
    int resets = 0;

private:
    const bool running_;
};

class PoolTest : public ::testing::Test {
protected:
    PoolTest() { server_.Serve("/x", HttpContent::FromPattern(65536)); }

    // The connection that carried the latest request.
    static uint64_t LastConnection(const test::HttpServer& server) {
        return server.Captures().back().connection;
    }

    Params Get() { return Params(server_.Url("/x"), writer_); }

    test::HttpServer server_;
    test::DirectProxyFactory proxies_;
    CurlRequestFactory factory_{proxies_};
    RoundRobinSessionFactory sessions_;
    std::stringstream sink_;
    StringstreamWriter writer_{sink_};
};

TEST_F(PoolTest, RequestsInSequenceShareOneConnection) {
    auto session = sessions_.Create();
    for (int i = 0; i < 3; ++i) {
        auto request = factory_.Create(Get(), session);
        ASSERT_EQ(request->GetResponse().state, State::Success);
    }
    EXPECT_EQ(server_.AcceptedConnections(), 1u);
    EXPECT_EQ(proxies_.Calls(), 1) << "proxy discovery once per session";
}

TEST_F(PoolTest, RequestsInFlightTogetherAreReusedInReleaseOrder) {
    auto session = sessions_.Create();
    auto first = factory_.Create(Get(), session);
    auto second = factory_.Create(Get(), session);
    ASSERT_EQ(first->GetResponse().state, State::Success);
    const uint64_t firstConnection = LastConnection(server_);
    ASSERT_EQ(second->GetResponse().state, State::Success);
    const uint64_t secondConnection = LastConnection(server_);
    EXPECT_NE(firstConnection, secondConnection);

    second.reset();  // released first, so reused first
    first.reset();
    auto third = factory_.Create(Get(), session);
    auto fourth = factory_.Create(Get(), session);
    ASSERT_EQ(third->GetResponse().state, State::Success);
    EXPECT_EQ(LastConnection(server_), secondConnection);
    ASSERT_EQ(fourth->GetResponse().state, State::Success);
    EXPECT_EQ(LastConnection(server_), firstConnection);
    EXPECT_EQ(server_.AcceptedConnections(), 2u);
}

TEST_F(PoolTest, RequestsWithoutSessionOrPoolAreNeverPooled) {
    const std::shared_ptr<Session> noSession;
    const std::shared_ptr<Session> noPool = Session::Create(nullptr);
    for (const auto& session : {noSession, noPool}) {
        for (int i = 0; i < 2; ++i) {
            auto request = factory_.Create(Get(), session);
            ASSERT_EQ(request->GetResponse().state, State::Success);
        }
    }
    EXPECT_EQ(server_.AcceptedConnections(), 4u);
    EXPECT_EQ(proxies_.Calls(), 4) << "a fresh proxy for every unpooled request";
}

TEST_F(PoolTest, FinishedRequestGivenBackIsResetForTheNextCaller) {
    auto session = sessions_.Create();
    auto request = factory_.Create(Get(), session);
    ASSERT_EQ(request->GetResponse().state, State::Success);
    request.reset();

    auto again = factory_.Create(Get(), session);
    EXPECT_EQ(again->GetStatus().state, State::NotStarted);
    EXPECT_EQ(again->GetResponse().state, State::Success);
}

TEST(RoundRobinRequestPoolTest, ReleasingTwiceQueuesOnce) {
    auto pool = RoundRobinRequestPool::Create();
    auto member = std::make_shared<FakeRequest>();
    std::stringstream sink;
    StringstreamWriter writer(sink);
    const Params params("http://127.0.0.1/", writer);

    pool->Add(member, false);
    EXPECT_EQ(pool->Acquire(params, nullptr), nullptr) << "in use until released";
    pool->Release(member);
    pool->Release(member);

    EXPECT_EQ(pool->Acquire(params, nullptr), member);
    EXPECT_EQ(pool->Acquire(params, nullptr), nullptr);
    EXPECT_EQ(member->resets, 1);
}

TEST(RoundRobinRequestPoolTest, ForgetsMembersThatAreStillRunning) {
    auto pool = RoundRobinRequestPool::Create();
    auto running = std::make_shared<FakeRequest>(true);
    auto idle = std::make_shared<FakeRequest>();
    auto stranger = std::make_shared<FakeRequest>();
    std::stringstream sink;
    StringstreamWriter writer(sink);
    const Params params("http://127.0.0.1/", writer);
    pool->Add(running, true);
    pool->Add(idle, true);
    pool->Release(stranger);

    EXPECT_EQ(pool->Acquire(params, nullptr), idle);
    pool->Release(running);  // no longer a member: ignored
    EXPECT_EQ(pool->Acquire(params, nullptr), nullptr);
    EXPECT_EQ(running->resets, 1);
    EXPECT_EQ(stranger->resets, 0);
}

TEST_F(PoolTest, ManyThreadsShareOneSession) {
    constexpr int kThreads = 6;
    constexpr int kRequestsEach = 15;
    auto session = sessions_.Create();
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::stringstream body;
            StringstreamWriter writer(body);
            for (int i = 0; i < kRequestsEach; ++i) {
                auto request = factory_.Create(Params(server_.Url("/x"), writer), session);
                if (request->GetResponse().state == State::Success) ++successes;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(successes, kThreads * kRequestsEach);
    EXPECT_LE(server_.AcceptedConnections(), static_cast<uint64_t>(kThreads));
    EXPECT_EQ(proxies_.Calls(), 1) << "one proxy for the session, also when threads race";
    EXPECT_EQ(proxies_.Lookups(), 1) << "one answer for the session's one scheme and host";
}

TEST_F(PoolTest, ProxyIsAskedOncePerSchemeAndHostOfASession) {
    const std::string https = "https://" + server_.HostPort() + "/x";
    auto session = sessions_.Create();
    auto other = sessions_.Create();
    const std::pair<std::shared_ptr<Session>, std::string> requests[] = {
        {session, server_.Url("/x")},
        {session, server_.Url("/x?again")},
        {session, server_.Url("/y")},
        {session, https},
        {session, https},
        {other, server_.Url("/x")},
    };
    for (const auto& [owner, url] : requests) {
        auto request = factory_.Create(Params(url, writer_), owner);
        request->GetResponse();
    }

    EXPECT_EQ(proxies_.Lookups(), 3) << "http and https of the first session, http of the other";
}

}  // namespace
}  // namespace pmx::http
