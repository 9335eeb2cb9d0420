/*
 * Runs the manifest factories against a local HTTP server and checks what they return, which
 * requests they send and which exception each kind of failure ends in. Each test first registers
 * bodies or faults by path, then fetches through a factory; Fetch turns the exception into an
 * Outcome that can be compared. The split that matters to callers is between locator errors, where
 * asking again is pointless, and stream errors, which may pass. The abort tests hold the source
 * themselves, since Abort is called on the source and not on the factory.
 */
#include <chrono>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "engine/manifest/GeolocationManifest.h"
#include "engine/manifest/HttpManifestLocatorException.h"
#include "engine/manifest/HttpManifestSource.h"
#include "engine/manifest/HttpManifestStreamException.h"
#include "engine/manifest/JsonHttpGeolocationManifestFactory.h"
#include "engine/manifest/ManifestAbortedException.h"
#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/manifest/StandardPackageManifest.h"
#include "engine/manifest/XmlHttpManifestSource.h"
#include "engine/manifest/XmlHttpNodeListManifestFactory.h"
#include "engine/manifest/XmlHttpPackageManifestFactory.h"
#include "http/CurlRequestFactory.h"
#include "http/RoundRobinSessionFactory.h"
#include "http/Session.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/DirectProxyFactory.h"
#include "tests/support/http/HttpServer.h"

namespace pmx {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::HttpFault;

// Upper bound for the waits in the abort test, not an expected duration.
constexpr auto kDeadline = 60s;

// Five bytes in chunks of 4 make 2 chunks, so the checksums need 16 digits; they read back as 10
// and 11.
std::string PackageXml(const std::string& id, const std::string& versionId) {
    return "<?xml version='1.0' encoding='utf-8'?><package id='" + id +
           "' name='Product' partnerId='partner' versionId='" + versionId +
           "'><files><file path='a.bin' chunksize='4' size='5' checksums='0000000a0000000b'/>"
           "</files></package>";
}

const char kNodeList[] =
    "<ArrayOfNodeInfo><NodeInfo><NodeId>1</NodeId><Host>n1.example</Host><Weight>2</Weight>"
    "</NodeInfo><NodeInfo><NodeId>2</NodeId><Host>n2.example</Host></NodeInfo></ArrayOfNodeInfo>";

// Members are built in the order they are declared and destroyed in reverse. requests_ needs
// proxies_, and the factories need both requests_ and the address of the running server, so they
// must stay last.
class HttpManifestSourceTest : public ::testing::Test {
protected:
    test::HttpServer server_;
    test::DirectProxyFactory proxies_;
    http::CurlRequestFactory requests_{proxies_};
    XmlHttpPackageManifestFactory packages_{server_.HostPort(), requests_, 10, 30};
    XmlHttpNodeListManifestFactory nodeLists_{server_.HostPort(), requests_, 10, 30};
    JsonHttpGeolocationManifestFactory geolocation_{server_.Url("/geo-location"), requests_, 5, 10};
};

TEST_F(HttpManifestSourceTest, FetchesTheThreeDocuments) {
    // A bare package id is fetched as current.xml, while "pkg/v2" names the version file. The two
    // bodies differ in versionId, so a mix-up would show in the result.
    server_.ServeBody("/manifests/pkg/current.xml", PackageXml("pkg", "v1"), "text/xml");
    server_.ServeBody("/manifests/pkg/v2.xml", PackageXml("pkg", "v2"), "text/xml");
    server_.ServeBody("/nodes/partner.xml", kNodeList, "text/xml");
    server_.ServeBody("/geo-location", R"({"ip":"127.0.0.1","country_code":"NL"})",
                      "application/json");

    EXPECT_EQ(packages_.GetManifest("pkg")->VersionId(), "v1");
    const auto version = packages_.GetManifest("pkg/v2");
    EXPECT_EQ(version->VersionId(), "v2");
    EXPECT_EQ(version->Files().at(0)->Checksums(), (std::vector<uint32_t>{10, 11}));
    const auto nodes = nodeLists_.GetManifest("partner");
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(nodes->Nodes().size(), 2u);
    EXPECT_EQ(nodes->Nodes()[0]->Weight(), 2u);
    EXPECT_EQ(geolocation_.GetManifest()->CodeAlpha2(), "NL");

    std::vector<std::string> targets;
    for (const auto& capture : server_.Captures()) {
        EXPECT_EQ(capture.method, "GET");
        targets.push_back(capture.target);
    }
    // The comparison is ordered and complete: one request per fetch, in the order of the calls
    // above, and none besides.
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/manifests/pkg/current.xml", "/manifests/pkg/v2.xml",
                                        "/nodes/partner.xml", "/geo-location"}));
}

TEST_F(HttpManifestSourceTest, SessionRequestsShareAConnection) {
    server_.ServeBody("/manifests/pkg/current.xml", PackageXml("pkg", "v1"));
    server_.ServeBody("/nodes/partner.xml", kNodeList);
    // The session is handed to two different factories, yet the server may see a single connection
    // for all three requests. Opening a new one for any request would raise the count above 1.
    http::RoundRobinSessionFactory sessions;
    const auto session = sessions.Create();
    EXPECT_EQ(packages_.GetManifest("pkg", session)->Id(), "pkg");
    EXPECT_EQ(nodeLists_.GetManifest("partner", session)->Nodes().size(), 2u);
    EXPECT_EQ(packages_.GetManifest("pkg", session)->Id(), "pkg");
    EXPECT_EQ(server_.AcceptedConnections(), 1u);
}

// Runs `fetch` and reports which exception it ended with.
struct Outcome {
    std::string kind;
    http::Status status;
};

// An exception of another type is not caught and fails the calling test. Outcomes without an HTTP
// status carry a default one, which the table below expects as NotStarted with code 0.
Outcome Fetch(const std::function<void()>& fetch) {
    try {
        fetch();
        return {"none", {}};
    } catch (const HttpManifestLocatorException& e) {
        return {"http-locator", e.status};
    } catch (const HttpManifestStreamException& e) {
        return {"http-stream", e.status};
    } catch (const ManifestLocatorException&) {
        return {"locator", {}};
    } catch (const ManifestAbortedException&) {
        return {"aborted", {}};
    } catch (const ManifestParseException&) {
        return {"parse", {}};
    }
}

TEST_F(HttpManifestSourceTest, FailuresMapToTheirExceptions) {
    ClosedPort closed;
    XmlHttpPackageManifestFactory refused(closed.HostPort(), requests_, 10, 30);
    server_.ServeBody("/manifests/pkg/current.xml", PackageXml("pkg", "v1"));
    // The body names the package "pkg" although "other" is asked for; the download succeeds and
    // the mismatch is found afterwards, hence a locator error without an HTTP status.
    server_.ServeBody("/manifests/other/current.xml", PackageXml("pkg", "v1"));
    server_.ServeBody("/manifests/html/current.xml", "<html><body>sorry</body></html>");
    server_.ServeBody("/manifests/deep/current.xml", std::string(100000, '<'));
    server_.ServeBody("/geo-location", "<html/>");
    server_.AddFault(HttpFault::Status("/manifests/busy/current.xml", 503));
    server_.AddFault(HttpFault::Status("/manifests/slow/current.xml", 408));
    server_.AddFault(HttpFault::Status("/manifests/limited/current.xml", 429));
    HttpFault reset;
    reset.path = "/manifests/pkg/v1.xml";
    // The connection breaks after the status line has arrived, so the expected status pairs
    // ConnectionReset with response code 200.
    reset.resetAfter = 20;
    server_.ServeBody("/manifests/pkg/v1.xml", PackageXml("pkg", "v1"));
    server_.AddFault(reset);

    // The state alone does not decide the exception: 404, 408 and 429 are all HttpClientError, but
    // only 404 becomes a locator error. 408 and 429 join 503 and the connection failures as stream
    // errors. The paths "missing" and "nobody" are never registered, which is what makes the
    // server answer 404.
    const struct {
        const char* name;
        std::function<void()> fetch;
        std::string kind;
        http::State state;
        int64_t responseCode;
    } cases[] = {
        {"ok", [&] { packages_.GetManifest("pkg"); }, "none", http::State::NotStarted, 0},
        {"404", [&] { packages_.GetManifest("missing"); }, "http-locator",
         http::State::HttpClientError, 404},
        {"503", [&] { packages_.GetManifest("busy"); }, "http-stream", http::State::HttpServerError,
         503},
        {"408: try again later", [&] { packages_.GetManifest("slow"); }, "http-stream",
         http::State::HttpClientError, 408},
        {"429: try again later", [&] { packages_.GetManifest("limited"); }, "http-stream",
         http::State::HttpClientError, 429},
        {"refused", [&] { refused.GetManifest("pkg"); }, "http-stream", http::State::ConnectFailed,
         0},
        {"reset mid-body", [&] { packages_.GetManifest("pkg/v1"); }, "http-stream",
         http::State::ConnectionReset, 200},
        {"id does not match the locator", [&] { packages_.GetManifest("other"); }, "locator",
         http::State::NotStarted, 0},
        {"XML without package", [&] { packages_.GetManifest("html"); }, "parse",
         http::State::NotStarted, 0},
        {"hostile nesting", [&] { packages_.GetManifest("deep"); }, "parse",
         http::State::NotStarted, 0},
        {"geolocation not JSON", [&] { geolocation_.GetManifest(); }, "parse",
         http::State::NotStarted, 0},
        {"node list 404", [&] { nodeLists_.GetManifest("nobody"); }, "http-locator",
         http::State::HttpClientError, 404},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Fetch(c.fetch);
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.status.state, c.state) << c.name;
        EXPECT_EQ(outcome.status.responseCode, c.responseCode) << c.name;
    }
}

// An oversized document is refused, not retried: asking again brings the same answer.
TEST_F(HttpManifestSourceTest, OversizedDocumentIsRefused) {
    // The body has 1048576 bytes against a limit of 65536. It is no XML either, so the result also
    // shows that the size ends the fetch before parsing could fail.
    server_.Serve("/big", test::HttpContent::FromPattern(1 << 20));
    XmlHttpManifestSource source(server_.Url("/big"), requests_, nullptr, 10, 30, 64 * 1024);
    StandardPackageManifest manifest;
    const Outcome outcome = Fetch([&] { source.ReadManifest("", manifest); });
    EXPECT_EQ(outcome.kind, "http-locator");
    EXPECT_EQ(outcome.status.state, http::State::WriteFailed);
    EXPECT_EQ(outcome.status.Reason(), "the answer is larger than 65536 bytes");
    // Nothing beyond the limit may have been written by the time the transfer stops.
    EXPECT_LE(outcome.status.bytesWritten, 64u * 1024);
}

TEST_F(HttpManifestSourceTest, AbortEndsADownloadInProgress) {
    HttpFault stall;
    stall.path = "/manifests/pkg/current.xml";
    stall.stallAfter = 10;
    server_.ServeBody(stall.path, PackageXml("pkg", "v1"));
    server_.AddFault(stall);
    // No time-out: only the abort can end this download.
    XmlHttpPackageManifestFactory factory(server_.HostPort(), requests_, 10, 0);
    // The source is created separately and then passed to GetManifestFromSource, so that this
    // thread keeps a handle for Abort while the other one blocks in the download.
    const auto source = factory.GetManifestSource("pkg");
    // launch::async is required: a deferred task would not start until get, and no request would
    // ever arrive. The lambda borrows factory and source, which are declared earlier and so
    // outlive the future, whose destructor waits for the task.
    auto fetch = std::async(std::launch::async, [&] {
        return Fetch([&] { factory.GetManifestFromSource(*source, "pkg"); }).kind;
    });
    // Waiting for the request makes sure that Abort meets a running download. Without it the abort
    // could come first, which is the case of the next test.
    ASSERT_TRUE(server_.WaitForCaptures(1, kDeadline));
    source->Abort();
    ASSERT_EQ(fetch.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(fetch.get(), "aborted");
}

TEST_F(HttpManifestSourceTest, AbortBeforeTheFetchIsNotLost) {
    server_.ServeBody("/manifests/pkg/current.xml", PackageXml("pkg", "v1"));
    const auto source = packages_.GetManifestSource("pkg");
    // The abort has to stick to the source, so that a fetch started later ends at once. The empty
    // capture list proves that no request was sent.
    source->Abort();
    EXPECT_EQ(Fetch([&] { packages_.GetManifestFromSource(*source, "pkg"); }).kind, "aborted");
    EXPECT_TRUE(server_.Captures().empty());
    // A new source is not affected.
    EXPECT_EQ(Fetch([&] { packages_.GetManifest("pkg"); }).kind, "none");
}

}  // namespace
}  // namespace pmx
