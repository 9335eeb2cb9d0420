/*
 * Checks, without any server, how locators become URLs and how the manifest exceptions relate to
 * each other. A locator is a package id with an optional version after a slash; the package and
 * node list factories turn it into different paths under the same host. Only URL strings are
 * compared, so the host names need not exist. The last test covers the exception types, which
 * callers may catch by cause or by their HTTP side.
 */
#include <gtest/gtest.h>

#include "engine/manifest/HttpManifestLocatorException.h"
#include "engine/manifest/HttpManifestStreamException.h"
#include "engine/manifest/JsonHttpGeolocationManifestFactory.h"
#include "engine/manifest/ManifestLocatorException.h"
#include "engine/manifest/ManifestStreamException.h"
#include "engine/manifest/XmlHttpManifestSource.h"
#include "engine/manifest/XmlHttpNodeListManifestFactory.h"
#include "engine/manifest/XmlHttpPackageManifestFactory.h"
#include "http/CurlRequestFactory.h"
#include "tests/support/http/DirectProxyFactory.h"

namespace pmx {
namespace {

TEST(ManifestFactoryTest, Locators) {
    EXPECT_EQ(HttpPackageManifestFactory::GetLocator("pkg", ""), "pkg");
    EXPECT_EQ(HttpPackageManifestFactory::GetLocator("pkg", "v2"), "pkg/v2");
    // The cut is at the first slash and the rest belongs to the version, so "pkg/v2/x" gives "pkg"
    // and "v2/x". A trailing slash gives the same parts as none.
    const struct {
        const char* locator;
        const char* packageId;
        const char* versionId;
    } cases[] = {
        {"pkg", "pkg", ""}, {"pkg/v2", "pkg", "v2"}, {"pkg/v2/x", "pkg", "v2/x"},
        {"/v2", "", "v2"},  {"pkg/", "pkg", ""},     {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start with a value so that a part left unassigned shows up; an empty part
        // must be written as empty.
        std::string packageId = "stale";
        std::string versionId = "stale";
        HttpPackageManifestFactory::SplitLocator(c.locator, packageId, versionId);
        EXPECT_EQ(packageId, c.packageId) << c.locator;
        EXPECT_EQ(versionId, c.versionId) << c.locator;
    }
}

class ManifestUrlTest : public ::testing::Test {
protected:
    test::DirectProxyFactory proxies_;
    http::CurlRequestFactory requests_{proxies_};
};

TEST_F(ManifestUrlTest, PackageAndNodeListUrls) {
    // The package URL splits the locator and uses current.xml when there is no version, while the
    // node list URL keeps the locator whole and adds .xml. Slashes survive, other reserved
    // characters are percent-encoded byte by byte: "%" becomes %25 and the two UTF-8 bytes of "é"
    // become %C3%A9. Rows that give no scheme use http.
    const struct {
        const char* host;
        const char* locator;
        const char* packageUrl;
        const char* nodeListUrl;
        const char* scheme = "http";
    } cases[] = {
        {"m.example", "pkg", "http://m.example/manifests/pkg/current.xml",
         "http://m.example/nodes/pkg.xml"},
        {"m.example", "pkg/v2", "http://m.example/manifests/pkg/v2.xml",
         "http://m.example/nodes/pkg/v2.xml"},
        {"m.example:8080", "Abc-1_2.3", "http://m.example:8080/manifests/Abc-1_2.3/current.xml",
         "http://m.example:8080/nodes/Abc-1_2.3.xml"},
        {"127.0.0.1:1", "a b", "http://127.0.0.1:1/manifests/a%20b/current.xml",
         "http://127.0.0.1:1/nodes/a%20b.xml"},
        {"h", "a#b?c%d", "http://h/manifests/a%23b%3Fc%25d/current.xml",
         "http://h/nodes/a%23b%3Fc%25d.xml"},
        {"h", "caf\xC3\xA9/1", "http://h/manifests/caf%C3%A9/1.xml",
         "http://h/nodes/caf%C3%A9/1.xml"},
        {"m.example:8443", "pkg/v2", "https://m.example:8443/manifests/pkg/v2.xml",
         "https://m.example:8443/nodes/pkg/v2.xml", "https"},
    };
    for (const auto& c : cases) {
        XmlHttpPackageManifestFactory packages(c.host, requests_, 10, 30, c.scheme);
        XmlHttpNodeListManifestFactory nodes(c.host, requests_, 10, 30, c.scheme);
        EXPECT_EQ(packages.GetManifestUrl(c.locator), c.packageUrl) << c.locator;
        EXPECT_EQ(nodes.GetManifestUrl(c.locator), c.nodeListUrl) << c.locator;
        // A source must carry exactly the URL that GetManifestUrl reports, so both ways are
        // compared with the same text.
        EXPECT_EQ(packages.GetManifestSource(c.locator)->Url(), c.packageUrl) << c.locator;
        EXPECT_EQ(nodes.GetManifestSource(c.locator, nullptr)->Url(), c.nodeListUrl) << c.locator;
    }
}

TEST_F(ManifestUrlTest, RejectedHostsAreLocatorErrors) {
    // One port is no number and the other exceeds 65535. The factories are built outside the
    // expectations, so constructing one with a bad host must succeed; the error is due when a URL
    // is asked for.
    for (const char* host : {"h:port", "h:99999"}) {
        XmlHttpPackageManifestFactory packages(host, requests_, 10, 30);
        XmlHttpNodeListManifestFactory nodes(host, requests_, 10, 30);
        EXPECT_THROW(packages.GetManifestUrl("pkg"), ManifestLocatorException) << host;
        EXPECT_THROW(packages.GetManifestSource("pkg"), ManifestLocatorException) << host;
        EXPECT_THROW(nodes.GetManifestUrl("p"), ManifestLocatorException) << host;
    }
    // The scheme is matched exactly: upper case is refused, and an empty one does not fall back to
    // http.
    for (const char* scheme : {"ftp", "HTTPS", "", "file"}) {
        XmlHttpPackageManifestFactory packages("h", requests_, 10, 30, scheme);
        XmlHttpNodeListManifestFactory nodes("h", requests_, 10, 30, scheme);
        EXPECT_THROW(packages.GetManifestUrl("pkg"), ManifestLocatorException) << scheme;
        EXPECT_THROW(nodes.GetManifestUrl("p"), ManifestLocatorException) << scheme;
    }
}

TEST_F(ManifestUrlTest, GeolocationUsesTheConfiguredUrl) {
    // This factory takes a complete URL, and port, path and query must come back unchanged.
    const std::string url = "https://geo.example:8443/geo-location?fields=all";
    JsonHttpGeolocationManifestFactory geolocation(url, requests_, 5, 10);
    EXPECT_EQ(geolocation.GetManifestSource()->Url(), url);
    EXPECT_EQ(geolocation.GetManifestSource(nullptr)->Url(), url);
}

TEST(ManifestExceptionTest, OneRootWhicheverBranchCatches) {
    // The second argument is the number of bytes written, as the check at the end of this test
    // shows, so the response code is set separately.
    http::Status status(http::State::HttpClientError, 0);
    status.responseCode = 404;
    try {
        throw HttpManifestLocatorException(status);
    } catch (const ManifestLocatorException& e) {
        // A cast across the hierarchy: the handler knows only the locator side, and the HTTP side
        // with its status must still be reachable.
        const auto* http = dynamic_cast<const HttpManifestException*>(&e);
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->status.responseCode, 404);
        // Unambiguous conversions to the single root.
        const ManifestException& root = e;
        EXPECT_STREQ(root.what(), "");
        // A 404 must not look like a stream error, or a handler for those would treat it as one
        // that may pass.
        EXPECT_EQ(dynamic_cast<const ManifestStreamException*>(&root), nullptr);
    }
    try {
        throw HttpManifestStreamException(http::Status(http::State::Timeout, 3));
    } catch (const std::runtime_error& e) {
        const auto* stream = dynamic_cast<const ManifestStreamException*>(&e);
        ASSERT_NE(stream, nullptr);
        // The cast to a reference needs no null check, as it throws std::bad_cast when the HTTP
        // side is absent.
        EXPECT_EQ(dynamic_cast<const HttpManifestException&>(*stream).status.bytesWritten, 3u);
    }
}

}  // namespace
}  // namespace pmx
