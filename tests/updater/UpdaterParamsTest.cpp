/*
 * Checks the record of updater settings: its defaults, the parsing of list texts, the choice of a
 * text for a language, and the conversion to the engine's TransferConfig. Lists such as
 * "en=A;de=B" link these steps. ParseList turns them into ordered pairs, the languages field holds
 * such pairs, and GetValue uses them with initialLanguage to pick the entry that accessors like
 * GameName return. The tests fill the fields directly, so no bundle or property list is involved.
 */
#include <gtest/gtest.h>

#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustException.h"
#include "updater/UpdaterParams.h"

namespace pmx {
namespace updater {
namespace {

constexpr char kProductFolder[] = "Arkwell/Meridot Update/Zep";

TEST(UpdaterParamsTest, DefaultsOfTheRecord) {
    const UpdaterParams params(kProductFolder);
    EXPECT_EQ(params.productFolder, kProductFolder);
    // "?" marks an id that has not been set. PackageVersionId depends on this exact text to decide
    // whether the package tag may stand in.
    EXPECT_EQ(params.skinVersionId, "?");
    EXPECT_EQ(params.packageVersionId, "?");
    EXPECT_EQ(params.logMask, -9);
    EXPECT_TRUE(params.languages.empty());
    for (const std::string* field :
         {&params.resourcesPath, &params.manifestHost, &params.corvanePartnerId, &params.partnerId,
          &params.downloadManagerId, &params.productPath, &params.downloadManagerResourcesPath,
          &params.name, &params.folder, &params.skinId, &params.packageId, &params.packageTag,
          &params.initialLanguage, &params.geolocationUrl, &params.transferAnalyticsUrl,
          &params.eventAnalyticsUrl, &params.manifestScheme, &params.caFile}) {
        EXPECT_EQ(*field, "");
    }
}

TEST(UpdaterParamsTest, ParseList) {
    using List = UpdaterParams::List;
    // Text is split at each ";" and every piece at its first "=". So "a=1;;b=2=3;x" gives a with 1
    // and b with "2=3", while the empty piece and the "x" without "=" are dropped.
    struct Case {
        const char* text;
        List expected;
    } cases[] = {
        {"a=1;;b=2=3;x", {{"a", "1"}, {"b", "2=3"}}},
        {"en=Update;de=Aktualisierung", {{"en", "Update"}, {"de", "Aktualisierung"}}},
        {"", {}},
        {";;;", {}},
        {"Update", {}},
        {"=v;k=", {{"", "v"}, {"k", ""}}},
        {";a=1;", {{"a", "1"}}},
        {"a=1;a=2", {{"a", "1"}, {"a", "2"}}},
        {" a = 1 ; b=2", {{" a ", " 1 "}, {" b", "2"}}},
        {"=", {{"", ""}}},
    };
    // Nothing is trimmed or merged: blanks stay part of keys and values, a repeated key yields two
    // pairs in their original order, and either side of "=" may be empty.
    for (const auto& c : cases) EXPECT_EQ(UpdaterParams::ParseList(c.text), c.expected) << c.text;
}

TEST(UpdaterParamsTest, GetValueChoosesTheLanguagesEntry) {
    // With languages configured, the entry for languageId wins, then the one for initialLanguage,
    // else the result is empty. So "fr" with initial "en" gives "Update", but with initial "xx"
    // gives "". Ids are case-sensitive, so "DE" falls back to "en". An entry that exists but is
    // empty, as in "de=", is returned as it is, without fallback. A field holding no pairs, or a
    // record without languages, returns the field's whole text.
    struct Case {
        const char* languages;
        const char* initialLanguage;
        const char* languageId;
        const char* field;
        const char* expected;
    } cases[] = {
        {"en=English;de=Deutsch", "en", "de", "en=Update;de=Aktualisierung", "Aktualisierung"},
        {"en=English;de=Deutsch", "en", "fr", "en=Update;de=Aktualisierung", "Update"},
        {"en=English;de=Deutsch", "fr", "fr", "en=Update;de=Aktualisierung", ""},
        {"en=English;de=Deutsch", "xx", "fr", "en=Update;de=Aktualisierung", ""},
        {"en=English;de=Deutsch", "en", "DE", "en=Update;de=Aktualisierung", "Update"},
        {"en=English;de=Deutsch", "de", "en", "en=Update;de=Aktualisierung", "Update"},
        {"en=English;de=Deutsch", "en", "de", "en=Update;de=", ""},
        {"en=English;de=Deutsch", "en", "de", "de=a=b", "a=b"},
        {"en=English;de=Deutsch", "en", "de", "Update", "Update"},
        {"en=English;de=Deutsch", "en", "fr", "Update", "Update"},
        {"en=English;de=Deutsch", "en", "fr", "", ""},
        {"en=English;de=Deutsch", "en", "fr", "x;y", "x;y"},
        {"", "en", "de", "en=Update;de=Aktualisierung", "en=Update;de=Aktualisierung"},
        {"", "", "", "en=Update", "en=Update"},
    };
    for (const auto& c : cases) {
        UpdaterParams params(kProductFolder);
        params.languages = UpdaterParams::ParseList(c.languages);
        params.initialLanguage = c.initialLanguage;
        EXPECT_EQ(params.GetValue(c.languageId, c.field), c.expected)
            << "languages '" << c.languages << "' initial '" << c.initialLanguage << "' language '"
            << c.languageId << "' field '" << c.field << "'";
    }
}

TEST(UpdaterParamsTest, AccessorsLocaliseTheirOwnField) {
    // Every field holds different texts, so an accessor that reads the wrong field cannot pass by
    // chance.
    UpdaterParams params(kProductFolder);
    params.languages = UpdaterParams::ParseList("en=English;de=Deutsch");
    params.initialLanguage = "en";
    params.name = "en=Zep;de=Zep DE";
    params.folder = "en=Games;de=Spiele";
    params.skinId = "en=skin-en;de=skin-de";
    params.packageId = "en=pkg-en;de=pkg-de";
    params.downloadManagerResourcesPath = "/apps/Meridot Update.app/Contents/Resources";

    EXPECT_EQ(params.GameName("de"), "Zep DE");
    EXPECT_EQ(params.Folder("de"), "Spiele");
    EXPECT_EQ(params.SkinId("de"), "skin-de");
    EXPECT_EQ(params.PackageId("de"), "pkg-de");
    EXPECT_EQ(params.PackageId("fr"), "pkg-en");
    EXPECT_EQ(params.SkinPath("de"), "/apps/Meridot Update.app/Contents/Resources/skin-de");
    // A skin id with a leading slash is still placed below the resources folder. It neither
    // replaces the base path, as joining with std::filesystem::path would, nor produces a double
    // slash. Having no language pairs, it applies to every language.
    params.skinId = "/skins/a";
    EXPECT_EQ(params.SkinPath("de"), "/apps/Meridot Update.app/Contents/Resources/skins/a");
}

TEST(UpdaterParamsTest, PackageVersionIdPrefersTheTagOnlyWhileNoVersionIsSet) {
    // A version that has been set wins over the tag, so "beta" with "1.2" gives "1.2". With
    // neither set, the placeholder "?" itself is returned.
    struct Case {
        const char* packageTag;
        const char* packageVersionId;
        const char* expected;
    } cases[] = {
        {"beta", "?", "beta"},
        {"", "?", "?"},
        {"beta", "1.2", "1.2"},
        {"", "1.2", "1.2"},
    };
    for (const auto& c : cases) {
        UpdaterParams params(kProductFolder);
        params.packageTag = c.packageTag;
        params.packageVersionId = c.packageVersionId;
        EXPECT_EQ(params.PackageVersionId(), c.expected)
            << "tag '" << c.packageTag << "' version '" << c.packageVersionId << "'";
    }
}

TEST(UpdaterParamsTest, ToTransferConfigKeepsDefaultsForEmptyEndpoints) {
    // A default-constructed config supplies the expected values, so these checks follow the
    // engine's defaults when they change.
    const TransferConfig defaults;
    const TransferConfig config = UpdaterParams(kProductFolder).ToTransferConfig();
    EXPECT_EQ(config.manifestHost, TransferConfig::kDefaultManifestHost);
    EXPECT_EQ(config.geolocationUrl, TransferConfig::kDefaultGeolocationUrl);
    EXPECT_EQ(config.transferAnalyticsUrl, TransferConfig::kDefaultTransferAnalyticsUrl);
    EXPECT_EQ(config.eventAnalyticsUrl, TransferConfig::kDefaultEventAnalyticsUrl);
    EXPECT_EQ(config.manifestScheme, "http");
    EXPECT_EQ(config.caFile, "");
    EXPECT_EQ(config.logMask, -9);
    // The updater asks for twice the engine's default number of worker threads; a default of 4
    // would give 8. The concurrency and capacity checked next stay at the engine's values.
    EXPECT_EQ(config.workerThreads, 2 * defaults.workerThreads);
    EXPECT_EQ(config.workflowConcurrency, defaults.workflowConcurrency);
    EXPECT_EQ(config.lazyCapacity, defaults.lazyCapacity);
    EXPECT_EQ(config.statusWindow, 1u);
    // Both folders derive from productFolder, so products with different folders keep separate
    // transfer records and logs.
    EXPECT_EQ(config.transfersFolder, "Arkwell/Meridot Update/Zep/transfers");
    EXPECT_EQ(config.logsFolder, "Arkwell/Meridot Update/Zep/logs");
    EXPECT_EQ(config.manifestRetries, defaults.manifestRetries);
    EXPECT_TRUE(config.trustedKeys.empty()) << "no key setting, no release checks";
}

// Every key of the setting (a publisher rotating lists two) becomes a trusted release key of
// the engine; a malformed one is refused naming the setting.
TEST(UpdaterParamsTest, EverySignerKeyIsTrustedForReleases) {
    const std::string first = SignerKey::Generate().PublicText();
    const std::string second = SignerKey::Generate().PublicText();
    UpdaterParams params(kProductFolder);
    // Commas separate the keys, and blanks or line breaks around them are ignored. The first key
    // appears twice but is trusted once, so three entries give two keys in the order of their
    // first appearance.
    params.signerPublicKey = " " + first + ",\n" + second + " ," + first;
    EXPECT_EQ(params.ToTransferConfig().trustedKeys, (std::vector<std::string>{first, second}));
    EXPECT_EQ(params.SignerKeys().Size(), 2u);

    // One bad entry refuses the whole setting, even after a valid key, rather than being skipped.
    // The other two texts are a key missing its first character and a key with one character too
    // many.
    for (const std::string& malformed : {first + ",not-a-key", first.substr(1), first + "A"}) {
        params.signerPublicKey = malformed;
        try {
            params.ToTransferConfig();
            ADD_FAILURE() << "accepted '" << malformed << "'";
        } catch (const TrustException& e) {
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the message begins with this text. What follows the colon is left open.
            EXPECT_EQ(std::string(e.what()).rfind(
                          "the setting com.corvanetech.pmx.SignerPublicKey is malformed: ", 0),
                      0u)
                << e.what();
        }
    }
}

TEST(UpdaterParamsTest, ToTransferConfigAppliesEachEndpointAndTheLogMask) {
    UpdaterParams params(kProductFolder);
    // The host may carry a port, and it reaches the config unchanged.
    params.manifestHost = "manifests.example.test:8080";
    params.geolocationUrl = "http://geo.example.test/where";
    params.transferAnalyticsUrl = "http://a.example.test/transfers";
    params.eventAnalyticsUrl = "http://a.example.test/events";
    params.manifestScheme = "https";
    params.caFile = "/etc/meridot/ca.pem";
    // Any value other than the default of -9 works here; it shows that the mask is copied from the
    // record.
    params.logMask = 63;
    const TransferConfig config = params.ToTransferConfig();
    EXPECT_EQ(config.manifestHost, "manifests.example.test:8080");
    EXPECT_EQ(config.geolocationUrl, "http://geo.example.test/where");
    EXPECT_EQ(config.transferAnalyticsUrl, "http://a.example.test/transfers");
    EXPECT_EQ(config.eventAnalyticsUrl, "http://a.example.test/events");
    EXPECT_EQ(config.manifestScheme, "https");
    EXPECT_EQ(config.caFile, "/etc/meridot/ca.pem");
    EXPECT_EQ(config.logMask, 63);

    // One at a time: each override stands alone.
    UpdaterParams onlyGeo(kProductFolder);
    onlyGeo.geolocationUrl = "http://geo.example.test/where";
    const TransferConfig geo = onlyGeo.ToTransferConfig();
    EXPECT_EQ(geo.geolocationUrl, "http://geo.example.test/where");
    EXPECT_EQ(geo.manifestHost, TransferConfig::kDefaultManifestHost);
    EXPECT_EQ(geo.eventAnalyticsUrl, TransferConfig::kDefaultEventAnalyticsUrl);
}

}  // namespace
}  // namespace updater
}  // namespace pmx
