#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/CurlRequest.h"
#include "http/CurlRequestFactory.h"
#include "http/ProxyFactory.h"
#include "http/Request.h"
#include "http/RoundRobinSessionFactory.h"
#include "http/Session.h"
#include "http/StringstreamWriter.h"
#include "http/posix/AutomaticProxy.h"
#include "http/posix/ProxyFactoryImpl.h"
#include "http/posix/ProxyImpl.h"
#include "http/posix/ProxyParser.h"
#include "http/posix/SystemProxySettings.h"
#include "tests/support/http/DirectProxyFactory.h"
#include "tests/support/http/HttpServer.h"

namespace pmx::http::posix {
namespace {

using namespace std::chrono_literals;
using test::HttpContent;
using test::HttpFault;
using test::HttpServer;

constexpr auto kDeadline = 30s;

ProxyServer Server(std::string host, int64_t port) {
    ProxyServer server;
    server.enabled = true;
    server.host = std::move(host);
    server.port = port;
    return server;
}

TEST(ProxyParserTest, ConfigurationText) {
    ProxySettings all;
    all.autoDiscoveryEnabled = true;
    all.autoConfigEnabled = true;
    all.autoConfigUrl = "http://config.example/proxy.pac";
    all.http = Server("web.example", 3128);
    all.https = Server("secure.example", 0);
    all.ftp = Server("files.example", 0);
    all.socks = Server("socks.example", 0);
    ProxySettings wpad;
    wpad.autoDiscoveryEnabled = true;
    ProxySettings http;
    http.http = Server("proxy.example", 8080);
    ProxySettings disabled;
    disabled.http = Server("proxy.example", 8080);
    disabled.http.enabled = false;
    disabled.autoConfigUrl = "http://ignored.example/";

    const std::pair<std::optional<ProxySettings>, std::string> cases[] = {
        {std::nullopt, ""},
        {ProxySettings(), ""},
        {disabled, ""},
        {wpad, "wpad;"},
        {http, "http=proxy.example:8080;"},
        {all,
         "wpad;pac=http://config.example/proxy.pac;http=web.example:3128;"
         "https=secure.example:443;ftp=files.example:21;socks=socks.example:1080;"},
    };
    for (const auto& [settings, text] : cases) {
        EXPECT_EQ(ProxyParser::GetProxyConfig(settings), text);
    }
}

TEST(ProxyParserTest, ProxyUrlConstruction) {
    struct Case {
        std::string scheme;
        std::string host;
        int64_t port;
        std::string url;
    };
    const Case cases[] = {
        {"http", "proxy.example", 8080, "http://proxy.example:8080"},
        {"socks5", "proxy.example", 1080, "socks5://proxy.example:1080"},
        {"http", "proxy.example", 0, "http://proxy.example:80"},  // port not applied
        {"http", "proxy.example", 65536, "http://proxy.example:80"},
        {"http", "proxy.example", -1, "http://proxy.example:80"},
        {"socks5", "proxy.example", 0, "socks5://proxy.example"},
        {"http", "socks5://own.example", 1081, "socks5://own.example:1081"},
        {"http", "https://own.example", 0, "https://own.example:443"},
        {"http", "proxy.example:3128", 8080, "http://proxy.example:8080"},
        {"http", "http://user:secret@proxy.example", 3128, "http://proxy.example:3128"},
        {"http", "10.0.0.1", 3128, "http://10.0.0.1:3128"},
        {"", "proxy.example", 8080, ""},
        {"http", "", 8080, ""},
        {"http", "[", 8080, ""},
        {"http", "[[]", 8080, ""},
        {"http", "[::1]", 3128, "http://[::1]:3128"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProxyParser::GetProxyUrl(c.scheme, c.host, c.port), c.url)
            << c.scheme << " " << c.host << " " << c.port;
    }
    ProxyEntry socks;
    socks.type = ProxyType::Socks;
    socks.host = "socks.example";
    socks.port = 1080;
    EXPECT_EQ(ProxyParser::GetProxyUrl(socks), "socks5://socks.example:1080");
    EXPECT_EQ(ProxyParser::GetProxyUrl(ProxyEntry()), "") << "a None entry is direct";
    EXPECT_EQ(ProxyParser::GetProxyUrl(std::nullopt), "");
}

TEST(ProxyParserTest, PacAnswers) {
    const std::pair<std::string, std::string> cases[] = {
        {"PROXY proxy.example:3128; DIRECT", "http://proxy.example:3128"},
        {"  proxy   proxy.example:3128 ;", "http://proxy.example:3128"},
        {"HTTPS secure.example:443", "http://secure.example:443"},
        {"SOCKS socks.example:1080; PROXY p:1", "socks5://socks.example:1080"},
        {"SOCKS5 socks.example:1081", "socks5://socks.example:1081"},
        {"DIRECT; PROXY proxy.example:3128", ""},
        {"QUIC proxy.example:443; PROXY proxy.example:3128", "http://proxy.example:3128"},
        {"", ""},
        {"PROXY", ""},
    };
    for (const auto& [answer, url] : cases) {
        EXPECT_EQ(ProxyParser::GetProxyUrl(
                      ProxyParser::RetainFirstProxy(ProxyParser::ParsePacAnswer(answer))),
                  url)
            << answer;
    }
}

TEST(ProxyParserTest, NetworkExceptionsTakeOnlyAPlainPrefixLength) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.0/8", true},
        {" 10.0.0.0/08 ", true},
        {"10.1.2.0/24", true},
        {"10.1.3.0/24", false},
        {"0.0.0.0/0", true},
        {"10.1.2.3/32", true},
        {"10.0.0.0/33", false},
        {"10.0.0.0/-8", false},
        {"10.0.0.0/-0", false},
        {"10.0.0.0/ 8", false},
        {"10.0.0.0/8<local>", false},
        // Once wrapped around to /8.
        {"10.0.0.0/4294967304", false},
        {"10.0.0.0/", false},
    };
    for (const auto& [exception, bypassed] : cases) {
        EXPECT_EQ(ProxyParser::IsBypassed("10.1.2.3", {exception}), bypassed) << exception;
    }
}

TEST(SystemProxySettingsTest, ReadsTheEnvironment) {
    const std::map<std::string, std::string> variables = {
        {"http_proxy", "http://user:secret@web.example:3128/"},
        {"HTTPS_PROXY", "secure.example:8443"},
        {"all_proxy", "socks5h://socks.example"},
        {"no_proxy", "internal.example, .corp.example"},
    };
    const auto lookup = [&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };

    const std::optional<ProxySettings> settings = SystemProxySettings::FromEnvironment(lookup);

    ASSERT_TRUE(settings);
    EXPECT_EQ(ProxyParser::GetProxyConfig(settings),
              "http=web.example:3128;https=secure.example:8443;"
              "socks=socks5h://socks.example:1080;");
    EXPECT_EQ(settings->exceptions,
              (std::vector<std::string>{"internal.example", ".corp.example"}));
    EXPECT_FALSE(SystemProxySettings::FromEnvironment([](const char*) { return nullptr; }));
}

TEST(SystemProxySettingsTest, AValueWithoutAProperSchemeIsNoServer) {
    // The URI parser would read "user@old.example" as the scheme and keep it in the host.
    for (const char* value : {"user@old.example://proxy.example:3128", "1http://proxy.example"}) {
        const auto settings = SystemProxySettings::FromEnvironment(
            [&](const char* name) { return std::string(name) == "http_proxy" ? value : nullptr; });
        ASSERT_TRUE(settings) << value;
        EXPECT_FALSE(settings->http.enabled) << value << ": " << settings->http.host;
    }
}

TEST(ProxyImplTest, FixedServersPerUrl) {
    ProxySettings settings;
    settings.http = Server("web.example", 8080);
    settings.socks = Server("socks.example", 1080);
    settings.exceptions = {"internal.example", ".corp.example", "10.0.0.0/8", "<local>"};
    ProxyImpl proxy(settings, 1000);
    ProxySettings socksOnly;
    socksOnly.socks = Server("socks.example", 1080);
    ProxyImpl socks(socksOnly, 1000);

    const std::pair<std::string, std::string> cases[] = {
        {"http://example.com/file", "http://web.example:8080"},
        {"https://example.com/file", "socks5://socks.example:1080"},
        {"http://internal.example/", ""},
        {"http://www.internal.example/", ""},
        {"http://a.corp.example/", ""},
        {"http://10.1.2.3/", ""},
        {"http://intranet/", ""},
        {"http://127.0.0.1:8080/", ""},
        {"http://localhost/", ""},
        {"not a url at all", ""},
        {"", ""},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(proxy.GetProxyForUrl(url), expected) << url;
    }
    EXPECT_EQ(socks.GetProxyForUrl("http://example.com/"), "socks5://socks.example:1080");
}

TEST(ProxyImplTest, NoSettingsMeansDirectAndNoProxyOption) {
    HttpServer origin;
    origin.ServeBody("/x", "body");
    auto proxy = std::make_shared<ProxyImpl>(std::nullopt, 1000);
    std::stringstream body;
    StringstreamWriter writer(body);

    CurlRequest request(Params(origin.Url("/x"), writer), proxy);
    const Status status = request.GetResponse();

    EXPECT_EQ(proxy->GetProxyConfig(), "");
    EXPECT_EQ(status.state, State::Success);
    EXPECT_EQ(status.proxyConfig, "");
    EXPECT_EQ(status.proxyUrl, "");
    EXPECT_EQ(origin.Captures().at(0).target, "/x");
}

TEST(ProxyImplTest, FactorySumsTheTimeOuts) {
    ProxyFactoryImpl factory(5000, 5000, 5000, 5000);
    EXPECT_EQ(factory.TimeoutMs(), 20000);
    EXPECT_NE(factory.GetProxy(), factory.GetProxy()) << "a new proxy per session";
}

// An origin server and a second server acting as a plain forward proxy in front of it.
class ThroughProxyTest : public ::testing::Test {
protected:
    ThroughProxyTest() {
        origin_.ServeBody("/file", "from the origin");
        proxy_.EnableForwardProxy();
        proxyUrl_ = "http://" + proxy_.HostPort();
    }

    Status Fetch(std::shared_ptr<Proxy> proxy) {
        CurlRequest request(Params(origin_.Url("/file"), writer_), std::move(proxy));
        return request.GetResponse();
    }

    HttpServer origin_;
    HttpServer proxy_;
    std::string proxyUrl_;
    std::stringstream body_;
    StringstreamWriter writer_{body_};
};

TEST_F(ThroughProxyTest, RequestGoesThroughTheProxyItIsGiven) {
    const Status status = Fetch(std::make_shared<test::FixedProxy>(proxyUrl_, "http=x:1;"));

    EXPECT_EQ(status.state, State::Success);
    EXPECT_EQ(status.proxyUrl, proxyUrl_);
    EXPECT_EQ(status.proxyConfig, "http=x:1;");
    EXPECT_EQ(body_.str(), "from the origin");
    const auto proxied = proxy_.Captures();
    ASSERT_EQ(proxied.size(), 1u);
    EXPECT_TRUE(proxied[0].proxied);
    EXPECT_EQ(proxied[0].target, origin_.Url("/file"));
    EXPECT_EQ(origin_.Captures().size(), 1u);
}

TEST_F(ThroughProxyTest, PacScriptChoosesProxyOrDirect) {
    const std::string toProxy =
        "function FindProxyForURL(url, host) { return 'PROXY " + proxy_.HostPort() + "'; }";
    const std::string direct = "function FindProxyForURL(url, host) { return 'DIRECT'; }";

    const Status proxied = Fetch(AutomaticProxy::FromScript(toProxy, 5000));
    const Status straight = Fetch(AutomaticProxy::FromScript(direct, 5000));

    EXPECT_EQ(proxied.state, State::Success);
    EXPECT_EQ(proxied.proxyUrl, proxyUrl_);
    EXPECT_EQ(straight.state, State::Success);
    EXPECT_EQ(straight.proxyUrl, "");
    EXPECT_EQ(proxy_.Captures().size(), 1u);
    EXPECT_EQ(origin_.Captures().size(), 2u);
}

TEST_F(ThroughProxyTest, PacFileByUrlOrWpadIsFetchedOncePerSession) {
    origin_.ServeBody("/proxy.pac",
                      "function FindProxyForURL(url, host) {\n"
                      "  if (dnsDomainIs(host, '.far.example')) return 'PROXY " +
                          proxy_.HostPort() +
                          "; DIRECT';\n"
                          "  return 'DIRECT';\n"
                          "}\n",
                      "application/x-ns-proxy-autoconfig");
    ProxySettings pac;
    pac.autoConfigEnabled = true;
    pac.autoConfigUrl = origin_.Url("/proxy.pac");
    ProxySettings wpad;
    wpad.autoDiscoveryEnabled = true;
    wpad.wpadUrl = origin_.Url("/proxy.pac");

    for (const ProxySettings& settings : {pac, wpad}) {
        ProxyImpl proxy(settings, 5000);
        EXPECT_EQ(proxy.GetProxyForUrl("http://www.far.example/a"), proxyUrl_);
        EXPECT_EQ(proxy.GetProxyForUrl("http://near.example/a"), "");
        EXPECT_EQ(proxy.GetProxyForUrl("http://127.0.0.1/a"), "") << "loopback stays direct";
    }
    EXPECT_EQ(ProxyImpl(pac, 5000).GetProxyConfig(), "pac=" + origin_.Url("/proxy.pac") + ";");
    EXPECT_EQ(ProxyImpl(wpad, 5000).GetProxyConfig(), "wpad;");
    EXPECT_EQ(origin_.Captures().size(), 2u) << "one fetch per proxy object";
}

TEST_F(ThroughProxyTest, UnreachablePacFileMeansDirect) {
    origin_.AddFault(test::HttpFault::Status("/proxy.pac", 404));
    ProxySettings pac;
    pac.autoConfigEnabled = true;
    pac.autoConfigUrl = origin_.Url("/proxy.pac");
    ProxyImpl proxy(pac, 5000);

    EXPECT_EQ(proxy.GetProxyForUrl("http://www.far.example/a"), "");
    EXPECT_EQ(proxy.GetProxyForUrl("http://www.far.example/b"), "");
    EXPECT_EQ(origin_.Captures().size(), 1u) << "a failed fetch is not repeated";
}

// Hands out ProxyImpl objects over fixed settings. Each call can be held back until a number of
// threads have said they are about to ask, so that all of them find their session without one.
class SettingsProxyFactory : public ProxyFactory {
public:
    explicit SettingsProxyFactory(ProxySettings settings) : settings_(std::move(settings)) {}

    std::shared_ptr<Proxy> GetProxy() override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kDeadline, [&] { return askers_ >= holdUntil_; });
        // Long enough never to end a PAC fetch that a test holds back.
        return std::make_shared<ProxyImpl>(settings_, 120000);
    }

    void HoldUntilAsking(int askers) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdUntil_ = askers;
    }
    void Asking() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++askers_;
        }
        changed_.notify_all();
    }

private:
    const ProxySettings settings_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int askers_ = 0;
    int holdUntil_ = 0;
};

// Sessions whose proxy comes from a PAC file on a loopback server. The script sends every host
// to that same server as a proxy, which answers the absolute-form requests itself.
class SessionPacTest : public ::testing::Test {
protected:
    SessionPacTest() {
        server_.ServeBody("/proxy.pac", "function FindProxyForURL(url, host) { return 'PROXY " +
                                            server_.HostPort() + "'; }");
        server_.ServeBody("/near", "near");
    }

    static ProxySettings PacSettings(const HttpServer& server) {
        ProxySettings settings;
        settings.autoConfigEnabled = true;
        settings.autoConfigUrl = server.Url("/proxy.pac");
        return settings;
    }

    // "http://<host>/far", served by the test server when asked through it as a proxy.
    std::string FarUrl(const std::string& host) {
        const std::string url = "http://" + host + "/far";
        server_.ServeBody(url, "far from " + host);
        return url;
    }

    Status Fetch(const std::string& url, const std::shared_ptr<Session>& session,
                 std::string* body = nullptr) {
        std::stringstream sink;
        StringstreamWriter writer(sink);
        const Status status = requests_.Create(Params(url, writer), session)->GetResponse();
        if (body) *body = sink.str();
        return status;
    }

    std::size_t PacFetches() const {
        std::size_t fetches = 0;
        for (const auto& capture : server_.Captures()) fetches += capture.target == "/proxy.pac";
        return fetches;
    }

    HttpServer server_;
    SettingsProxyFactory proxies_{PacSettings(server_)};
    CurlRequestFactory requests_{proxies_};
    RoundRobinSessionFactory sessions_;
};

TEST_F(SessionPacTest, StalledPacFetchDoesNotHoldUpAnAnsweredHost) {
    auto session = sessions_.Create();
    // A loopback host is answered without the PAC file; its request is then idle in the pool.
    ASSERT_EQ(Fetch(server_.Url("/near"), session).state, State::Success);
    server_.AddFault(HttpFault::Hold("/proxy.pac"));
    const std::string farUrl = FarUrl("far.example");
    Status far;
    std::string farBody;
    std::thread farThread([&] { far = Fetch(farUrl, session, &farBody); });
    ASSERT_TRUE(server_.WaitForCaptures(2, kDeadline)) << "the PAC fetch never came";

    auto nearAgain =
        std::async(std::launch::async, [&] { return Fetch(server_.Url("/near"), session); });
    const bool nearFinished = nearAgain.wait_for(kDeadline) == std::future_status::ready;
    server_.ReleaseHeld();
    farThread.join();

    EXPECT_TRUE(nearFinished) << "a request waited for another host's PAC fetch";
    EXPECT_EQ(nearAgain.get().state, State::Success);
    EXPECT_EQ(far.state, State::Success) << far.errorSummary;
    EXPECT_EQ(far.proxyUrl, "http://" + server_.HostPort());
    EXPECT_EQ(farBody, "far from far.example");
    EXPECT_EQ(PacFetches(), 1u);
}

TEST_F(SessionPacTest, PacFileIsFetchedOnceWhenManyThreadsStartASession) {
    constexpr int kThreads = 6;
    std::vector<std::string> urls;
    for (int t = 0; t < kThreads; ++t) urls.push_back(FarUrl("h" + std::to_string(t) + ".example"));
    proxies_.HoldUntilAsking(kThreads);
    auto session = sessions_.Create();
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            proxies_.Asking();
            std::string body;
            const Status status = Fetch(urls[t], session, &body);
            if (status.state == State::Success &&
                body == "far from h" + std::to_string(t) + ".example") {
                ++successes;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(successes, kThreads);
    EXPECT_EQ(PacFetches(), 1u);
}

}  // namespace
}  // namespace pmx::http::posix
