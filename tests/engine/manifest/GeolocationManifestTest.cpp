/*
 * Checks how a geolocation answer in JSON becomes a manifest object, and which answers are refused
 * with ManifestParseException. ReadJsonInto parses the text and fills the object in one call, so
 * malformed JSON and missing values surface as the same exception.
 */
#include <gtest/gtest.h>

#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/StandardGeolocationManifest.h"
#include "tests/engine/manifest/ManifestTestUtil.h"

namespace pmx {
namespace {

TEST(GeolocationManifestTest, ReadsEveryKey) {
    StandardGeolocationManifest geo;
    // The key "extra" is unknown to the manifest and must not disturb the others.
    test::ReadJsonInto(R"({"ip":"203.0.113.9","country_code":"FR","country_name":"Fran\u00e7e",
        "country_code3":"FRA","continent_code":"EU","isp":"Example","extra":{"a":[1,2]}})",
                       geo);
    EXPECT_EQ(geo.IpAddress(), "203.0.113.9");
    EXPECT_EQ(geo.CodeAlpha2(), "FR");
    // The expected literal is split because a hex escape has no length limit: "\xA7e" would be
    // read as one escape.
    EXPECT_EQ(geo.Name(),
              "Fran\xC3\xA7"
              "e");
    EXPECT_EQ(geo.CodeAlpha3(), "FRA");
    EXPECT_EQ(geo.Continent(), "EU");
    EXPECT_EQ(geo.Isp(), "Example");
}

TEST(GeolocationManifestTest, AcceptsAndRejects) {
    // Only ip and country_code are required, and neither may be empty, whereas an empty isp
    // passes. An array around the object hides the keys one level down. The row with \xFF is not a
    // raw string, because the escape has to become a real byte, one that is never valid in UTF-8.
    const struct {
        const char* json;
        bool accepted;
    } cases[] = {
        {R"({"ip":"1.2.3.4","country_code":"US"})", true},
        {R"({"ip":"1.2.3.4","country_code":"US","isp":""})", true},
        {R"({"ip":"1.2.3.4"})", false},
        {R"({"country_code":"US"})", false},
        {R"({"ip":"","country_code":"US"})", false},
        {R"({"ip":"1.2.3.4","country_code":""})", false},
        {R"({"ip":"1.2.3.4","country_code":{}})", false},
        {R"([{"ip":"1.2.3.4","country_code":"US"}])", false},
        {R"(<html>not json</html>)", false},
        {R"({"ip":"1.2.3.4","country_code":"US")", false},
        {"{\"ip\":\"1.2.3.4\",\"country_code\":\"\xFF\"}", false},
        {"", false},
    };
    for (const auto& c : cases) {
        StandardGeolocationManifest geo;
        if (c.accepted) {
            EXPECT_NO_THROW(test::ReadJsonInto(c.json, geo)) << c.json;
        } else {
            EXPECT_THROW(test::ReadJsonInto(c.json, geo), ManifestParseException) << c.json;
        }
    }
}

}  // namespace
}  // namespace pmx
