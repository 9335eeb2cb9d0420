/*
 * Checks how a bundle is located from an executable's path and how updater parameters are read
 * from that bundle's Info.plist. Most tests write a property list into a temporary bundle, pass
 * the bundle to a source along with a bundle file name and a product folder, and compare the
 * record that comes back. Reading is lenient: a missing, broken or wrongly typed entry leaves its
 * field at the default and raises no error.
 */
#include <gtest/gtest.h>

#include "engine/trust/SignerKey.h"
#include "tests/updater/TestSupport.h"
#include "updater/UpdaterParamsSource.h"

namespace pmx {
namespace updater {
namespace {

using test::Dictionary;
using test::ScopedEnv;
using test::TempBundle;

constexpr char kBundleFileName[] = "Meridot Update.app";
constexpr char kProductFolder[] = "Arkwell/Meridot Update/Zep";

// Settings are stored under prefixed keys. The raw XML further down spells the prefix out as
// com.corvanetech.pmx., so changing kKeyPrefix means changing that text too.
std::string Key(const std::string& name) { return UpdaterParamsSource::kKeyPrefix + name; }

// Builds a new source for each call, so nothing read from one bundle can show up in the result for
// the next. SetParamsFromPropertyList has to run before GetParams, because it is what fills the
// record.
UpdaterParams Read(const Bundle& bundle) {
    UpdaterParamsSource source(kBundleFileName, kProductFolder, bundle);
    source.SetParamsFromPropertyList();
    return source.GetParams();
}

// Besides the settings, this covers the paths that a successful read works out, so a failed read
// must not leave the record half filled. packageVersionId is compared with a fresh record because
// its default is not an empty string.
void ExpectUntouched(const UpdaterParams& params, const std::string& why) {
    const UpdaterParams defaults(kProductFolder);
    EXPECT_EQ(params.resourcesPath, "") << why;
    EXPECT_EQ(params.productPath, "") << why;
    EXPECT_EQ(params.downloadManagerResourcesPath, "") << why;
    EXPECT_EQ(params.manifestHost, "") << why;
    EXPECT_EQ(params.name, "") << why;
    EXPECT_TRUE(params.languages.empty()) << why;
    EXPECT_EQ(params.packageVersionId, defaults.packageVersionId) << why;
}

TEST(BundleTest, FoundTwoLevelsAboveAnExecutableInMacOS) {
    // An empty contents column means that no bundle is expected. The first path loses "updater"
    // and then "MacOS", which leaves the Contents folder. Going up two levels from
    // /usr/bin/updater would give /usr, which must be rejected because the folder names do not
    // match.
    struct Case {
        const char* executable;
        const char* contents;
    } cases[] = {
        {"/Apps/Meridot Update.app/Contents/MacOS/updater", "/Apps/Meridot Update.app/Contents"},
        {"/usr/bin/updater", ""},
        {"updater", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const Bundle bundle = Bundle::FromExecutable(c.executable);
        EXPECT_EQ(bundle.ContentsPath(), c.contents) << c.executable;
        EXPECT_EQ(bundle.Exists(), *c.contents != '\0') << c.executable;
    }
    const Bundle bundle = Bundle::FromExecutable("/A.app/Contents/MacOS/x");
    EXPECT_EQ(bundle.InfoPlistPath(), "/A.app/Contents/Info.plist");
    EXPECT_EQ(bundle.ResourcesPath(), "/A.app/Contents/Resources");
    // Without a bundle the path must be empty, not a bare "/Resources" that would point at the
    // root of the disk.
    EXPECT_EQ(Bundle().ResourcesPath(), "");
    // The test program does not run from a bundle.
    EXPECT_FALSE(Bundle::Running().Exists());
}

TEST(UpdaterParamsSourceTest, ReadsEveryKeyFromXmlAndBinaryInfoPlists) {
    TempBundle bundle;
    // The product path is built below XDG_DATA_HOME. Pointing it into the temporary bundle's root
    // makes the expected paths predictable and independent of the user's own data folder.
    ScopedEnv dataHome("XDG_DATA_HOME", bundle.Root() + "/data");
    // A real key is needed: ToTransferConfig parses this setting and throws when it is malformed.
    const std::string signer = SignerKey::Generate().PublicText();
    Dictionary info;
    info.Set(Key("ManifestHost"), "manifests.example.test")
        .Set(Key("CorvanePartnerId"), "corvane-7")
        .Set(Key("PartnerId"), "partner-9")
        .Set(Key("Name"), "en=Zep;de=Zep \xC3\x9C")
        .Set(Key("Folder"), "Zep Games")
        .Set(Key("DownloadManagerId"), "dm-1")
        .Set(Key("SkinId"), "en=skin-en;de=skin-de")
        .Set(Key("PackageId"), "pkg-3")
        .Set(Key("PackageTag"), "beta")
        .Set(Key("InitialLanguage"), "en")
        .Set(Key("Languages"), "en=English;de=Deutsch")
        .Set(Key("GeolocationUrl"), "http://geo.example.test/where")
        .Set(Key("TransferAnalyticsUrl"), "http://a.example.test/t")
        .Set(Key("EventAnalyticsUrl"), "http://a.example.test/e")
        .Set(Key("SignerPublicKey"), signer)
        .Set(Key("ManifestScheme"), "https")
        .Set(Key("CaFile"), "/etc/meridot/ca.pem")
        .Set("CFBundleName", "Meridot Update");

    // Both passes use the same dictionary and the same bundle, so a field that fails in only one
    // pass points at that encoding. The format name in each message tells which.
    for (const bool binary : {false, true}) {
        const std::string format = binary ? "binary" : "xml";
        bundle.WriteInfoDictionary(info.Get(), binary);
        const UpdaterParams p = Read(bundle.Get());
        EXPECT_EQ(p.manifestHost, "manifests.example.test") << format;
        EXPECT_EQ(p.corvanePartnerId, "corvane-7") << format;
        EXPECT_EQ(p.partnerId, "partner-9") << format;
        EXPECT_EQ(p.name, "en=Zep;de=Zep \xC3\x9C") << format;
        EXPECT_EQ(p.folder, "Zep Games") << format;
        EXPECT_EQ(p.downloadManagerId, "dm-1") << format;
        EXPECT_EQ(p.skinId, "en=skin-en;de=skin-de") << format;
        EXPECT_EQ(p.packageId, "pkg-3") << format;
        EXPECT_EQ(p.packageTag, "beta") << format;
        EXPECT_EQ(p.initialLanguage, "en") << format;
        EXPECT_EQ(p.signerPublicKey, signer) << format;
        EXPECT_EQ(p.languages, (UpdaterParams::List{{"en", "English"}, {"de", "Deutsch"}}))
            << format;
        // This is the bundle being read, Test.app. The download manager's path below is a
        // different one: the product path, then kBundleFileName, then Contents/Resources.
        EXPECT_EQ(p.resourcesPath, bundle.Root() + "/Test.app/Contents/Resources") << format;
        EXPECT_EQ(p.productPath, bundle.Root() + "/data/Arkwell/Meridot Update/Zep") << format;
        EXPECT_EQ(p.downloadManagerResourcesPath,
                  bundle.Root() +
                      "/data/Arkwell/Meridot Update/Zep/Meridot Update.app/Contents/Resources")
            << format;
        EXPECT_EQ(p.GameName("de"), "Zep \xC3\x9C") << format;
        // The list sets no version, so packageVersionId is still "?" and the tag "beta" is
        // returned instead.
        EXPECT_EQ(p.PackageVersionId(), "beta") << format;

        const TransferConfig config = p.ToTransferConfig();
        EXPECT_EQ(config.manifestHost, "manifests.example.test") << format;
        EXPECT_EQ(config.geolocationUrl, "http://geo.example.test/where") << format;
        EXPECT_EQ(config.transferAnalyticsUrl, "http://a.example.test/t") << format;
        EXPECT_EQ(config.eventAnalyticsUrl, "http://a.example.test/e") << format;
        EXPECT_EQ(config.trustedKeys, std::vector<std::string>{signer}) << format;
        EXPECT_EQ(config.manifestScheme, "https") << format;
        EXPECT_EQ(config.caFile, "/etc/meridot/ca.pem") << format;
    }
}

TEST(UpdaterParamsSourceTest, ValuesOfTheWrongKindKeepTheirDefaults) {
    TempBundle bundle;
    // Raw XML, so the bytes that are not UTF-8 reach the reader as they are.
    bundle.WriteInfoPlist(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>\n"
        "<key>com.corvanetech.pmx.ManifestHost</key><string></string>\n"
        "<key>com.corvanetech.pmx.PartnerId</key><integer>7</integer>\n"
        "<key>com.corvanetech.pmx.Name</key><array><string>Zep</string></array>\n"
        "<key>com.corvanetech.pmx.Folder</key><string>Zep \xFF\xFE</string>\n"
        "<key>com.corvanetech.pmx.Languages</key><true/>\n"
        "<key>com.corvanetech.pmx.GeolocationUrl</key><dict/>\n"
        "<key>com.corvanetech.pmx.PackageId</key><string>pkg-3</string>\n"
        "<key>com.corvanetech.pmx.packageTag</key><string>wrong case</string>\n"
        "<key>PackageTag</key><string>no prefix</string>\n"
        "</dict></plist>\n");
    // Numbers, arrays, booleans and dictionaries are not converted to text, and the bytes FF FE
    // can never occur in UTF-8. Keys must match exactly: neither "packageTag" in lower case nor
    // "PackageTag" without the prefix sets the field.
    const UpdaterParams p = Read(bundle.Get());
    EXPECT_EQ(p.manifestHost, "");
    EXPECT_EQ(p.partnerId, "");
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.folder, "");
    EXPECT_TRUE(p.languages.empty());
    EXPECT_EQ(p.geolocationUrl, "");
    EXPECT_EQ(p.packageTag, "");
    // A bad entry costs only its own field: this one is read although six others in the same
    // dictionary are unusable.
    EXPECT_EQ(p.packageId, "pkg-3");
    EXPECT_EQ(p.resourcesPath, bundle.Root() + "/Test.app/Contents/Resources");

    // An empty ManifestHost keeps the engine's default host.
    EXPECT_EQ(p.ToTransferConfig().manifestHost, TransferConfig::kDefaultManifestHost);
    EXPECT_EQ(p.ToTransferConfig().geolocationUrl, TransferConfig::kDefaultGeolocationUrl);
}

TEST(UpdaterParamsSourceTest, NoUsableInfoPlistKeepsEveryDefault) {
    struct Case {
        const char* name;
        const char* infoPlist;  // null: none written
    } cases[] = {
        {"no Info.plist", nullptr},
        {"empty file", ""},
        {"not a property list", "com.corvanetech.pmx.Name=Zep"},
        {"truncated", "<?xml version=\"1.0\"?><plist><dict><key>com.corvanetech.pmx.Name</key>"},
        {"root is an array",
         "<plist version=\"1.0\"><array><string>com.corvanetech.pmx.Name</string>"
         "<string>Zep</string></array></plist>"},
        {"binary header only", "bplist00"},
    };
    for (const auto& c : cases) {
        // Each row gets a new bundle, so the row without an Info.plist cannot pick up a file
        // written by another row.
        TempBundle bundle;
        if (c.infoPlist) bundle.WriteInfoPlist(c.infoPlist);
        ExpectUntouched(Read(bundle.Get()), c.name);
    }
    ExpectUntouched(Read(Bundle()), "no bundle");
    ExpectUntouched(Read(Bundle::Running()), "the test program's own location");
}

TEST(UpdaterParamsSourceTest, CopyPropertyChangesTheTargetOnlyForValidStrings) {
    Dictionary info;
    info.Set(Key("Text"), "value").SetNode(Key("Number"), plist_new_uint(3));
    // plist_copy makes a deep copy, so the scoped dictionary holds a tree separate from the one
    // that info keeps.
    const ScopedPlistDictionary dictionary(ScopedPlist(plist_copy(info.Get())));
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Text", "value"},
        {"Number", "previous"},
        {"Missing", "previous"},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty text shows the difference between a target left alone and one
        // that was cleared.
        std::string target = "previous";
        // The key is passed without its prefix, though the dictionary stores it with one:
        // CopyProperty adds the prefix itself. The number 3 must not arrive as the text "3".
        UpdaterParamsSource::CopyProperty(dictionary, c.key, target);
        EXPECT_EQ(target, c.expected) << c.key;
    }
}

}  // namespace
}  // namespace updater
}  // namespace pmx
