/*
 * Tests the bundle found at PMX_BUNDLE_CONTENTS and the command-line tool that writes settings
 * into a bundle's Info.plist. The first test reads the assembled bundle in place and compares its
 * catalogues with the languages it lists. The second runs the tool as a child process on a copy of
 * the Info.plist in a temporary bundle, then reads the result back through UpdaterParamsSource.
 * Tool and reader are thereby held to the same key names and value formats.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/updater/TestSupport.h"
#include "updater/ArkwellUpdaterMessages.h"
#include "updater/FileBoostLocale.h"
#include "updater/UpdaterParamsSource.h"
#include "updater/posix/FileBoostLocaleImpl.h"

// POSIX leaves this declaration to the program; it lets the child inherit the test's environment.
extern char** environ;

namespace pmx {
namespace updater {
namespace {

namespace fs = boost::filesystem;
using test::ScopedEnv;
using test::TempBundle;

// The bundle the build assembled.
Bundle Assembled() {
    const ScopedPlistDictionary info = Bundle(PMX_BUNDLE_CONTENTS).InfoDictionary();
    return Bundle::FromExecutable(std::string(PMX_BUNDLE_CONTENTS) + "/MacOS/" +
                                  info.GetString("CFBundleExecutable", "?"));
}

// Runs pmx-info-plist with `arguments`; its exit status, or -1.
int RunInfoPlistTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), PMX_INFO_PLIST_TOOL);
    // Points into the strings of `arguments`, so it is filled only after the insertion above,
    // which may move them. The list must end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status; it gives -1, so a crash cannot pass for one of
    // the expected statuses.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(UpdaterBundleTest, HoldsTheProgramItsCataloguesAndTheirLanguages) {
    const Bundle bundle = Assembled();
    ASSERT_TRUE(bundle.Exists());
    const ScopedPlistDictionary info = bundle.InfoDictionary();
    ASSERT_TRUE(info);
    const fs::path program =
        fs::path(bundle.ContentsPath()) / "MacOS" / info.GetString("CFBundleExecutable", "");
    EXPECT_TRUE(fs::is_regular_file(program)) << program;
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    EXPECT_EQ(info.GetString("CFBundleName", ""), "Meridot Update");

    // Every catalogue is listed, and English, the texts' own language.
    const arkwell::ArkwellUpdaterMessages messages;
    const fs::path mo = fs::path(bundle.ResourcesPath()) / "locales" / "mo";
    std::vector<std::string> catalogues = {"en"};
    for (const auto& entry : fs::directory_iterator(mo)) {
        EXPECT_TRUE(fs::is_regular_file(entry.path() / "LC_MESSAGES" / (messages.Domain() + ".mo")))
            << entry.path();
        catalogues.push_back(entry.path().filename().string());
    }
    std::vector<std::string> listed = info.GetStrings("CFBundleLocalizations");
    // Directory order is unspecified, so both lists are sorted before they are compared.
    std::sort(catalogues.begin(), catalogues.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, catalogues);
    // "en" is in the list whatever the folder holds, so without this check an empty catalogue
    // folder and a list of English alone would pass.
    EXPECT_GE(listed.size(), 2u);

    // The updater finds its language and its texts in there.
    ScopedEnv language("LANGUAGE", std::string("de"));
    EXPECT_EQ(locale::posix::FileBoostLocaleImpl::SystemLanguage(bundle), "de.UTF-8");
    const locale::FileBoostLocale german(messages.Domain(), mo.string(), "de");
    // Boost.Locale returns a text unchanged when it finds no translation, so a different text
    // shows that the German catalogue was loaded.
    EXPECT_NE(german.Translate(messages.FromTransferError(TransferError::NetworkError)),
              messages.FromTransferError(TransferError::NetworkError));
}

TEST(UpdaterBundleTest, SettingsWrittenByTheToolAreTheOnesTheUpdaterReads) {
    TempBundle bundle;
    // A TempBundle starts without an Info.plist. The tool edits this copy, and the assembled
    // bundle stays as it was built.
    fs::copy_file(fs::path(PMX_BUNDLE_CONTENTS) / "Info.plist", bundle.Get().InfoPlistPath());
    ScopedEnv dataHome("XDG_DATA_HOME", bundle.Root() + "/data");
    const std::string prefix = UpdaterParamsSource::kKeyPrefix;
    // The Name value has separators inside its text: in "de=Zep \xC3\x9C=1" the first "=" ends the
    // language and the second belongs to the name, so GameName("de") must give "Zep \xC3\x9C=1".
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"ManifestHost", "127.0.0.1:8000"},
        {"CorvanePartnerId", "corvane"},
        {"PartnerId", "partner"},
        {"Name", "en=Zep;de=Zep \xC3\x9C=1"},
        {"Folder", "Zep Games"},
        {"DownloadManagerId", "dm"},
        {"SkinId", "en=skin-en;de=skin-de"},
        {"PackageId", "pkg"},
        {"PackageTag", "beta"},
        {"InitialLanguage", "en"},
        {"Languages", "en=English;de=Deutsch"},
    };
    std::vector<std::string> arguments = {bundle.Get().InfoPlistPath()};
    // The tool must split at the first "=" only: "Name=en=Zep;..." after the prefix is the key
    // Name with a value that itself starts with "en=".
    for (const auto& [key, value] : settings) arguments.push_back(prefix + key + "=" + value);
    ASSERT_EQ(RunInfoPlistTool(arguments), 0);

    UpdaterParamsSource source("Meridot Update.app", "Arkwell/Meridot Update/Zep", bundle.Get());
    source.SetParamsFromPropertyList();
    const UpdaterParams params = source.GetParams();
    EXPECT_EQ(params.manifestHost, "127.0.0.1:8000");
    EXPECT_EQ(params.corvanePartnerId, "corvane");
    EXPECT_EQ(params.partnerId, "partner");
    EXPECT_EQ(params.GameName("de"), "Zep \xC3\x9C=1");
    EXPECT_EQ(params.folder, "Zep Games");
    EXPECT_EQ(params.downloadManagerId, "dm");
    EXPECT_EQ(params.SkinId("de"), "skin-de");
    EXPECT_EQ(params.packageId, "pkg");
    EXPECT_EQ(params.PackageVersionId(), "beta");
    EXPECT_EQ(params.initialLanguage, "en");
    EXPECT_EQ(params.languages, (UpdaterParams::List{{"en", "English"}, {"de", "Deutsch"}}));
    // The bundle's own keys stay.
    EXPECT_NE(bundle.Get().InfoDictionary().GetString("CFBundleExecutable", ""), "");

    ASSERT_EQ(RunInfoPlistTool({bundle.Get().InfoPlistPath(), "--remove", prefix + "ManifestHost"}),
              0);
    // A new source, because the first one already holds the old host; the empty value below can
    // then only come from the file.
    UpdaterParamsSource again("Meridot Update.app", "Arkwell/Meridot Update/Zep", bundle.Get());
    again.SetParamsFromPropertyList();
    EXPECT_EQ(again.GetParams().manifestHost, "");

    // A malformed argument gives 2 and a property list in a folder that does not exist gives 1, so
    // a caller can tell the two apart.
    EXPECT_EQ(RunInfoPlistTool({bundle.Get().InfoPlistPath(), "no-equals-sign"}), 2);
    EXPECT_EQ(RunInfoPlistTool({bundle.Root() + "/missing/Info.plist", "a=b"}), 1);
    // Help is an answer, not a property list of that name.
    EXPECT_EQ(RunInfoPlistTool({"--help"}), 0);
    // The child shares the test's working directory, so a file created under that relative name
    // would be found here.
    EXPECT_FALSE(fs::exists("--help"));
}

}  // namespace
}  // namespace updater
}  // namespace pmx
