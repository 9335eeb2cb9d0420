#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/trust/SignerKey.h"
#include "tests/file/FileTestSupport.h"
#include "tools/pack/SignCommand.h"
#include "updater/signature/BundleSignature.h"
#include "updater/signature/SignatureException.h"

namespace pmx::tools {
namespace {

namespace fs = std::filesystem;
using file::test::TempFolder;

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

CommandRun Sign(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CommandRun run;
    run.status = SignCommand::Run(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

TEST(SignCommandTest, KeygenThenSignMakesABundleTheUpdaterAccepts) {
    TempFolder folder;
    folder.Write("App.app/Contents/Info.plist", "<plist/>");
    folder.Write("App.app/Contents/MacOS/app", "binary");
    fs::permissions(folder / "App.app/Contents/MacOS/app", fs::perms(0755));

    const CommandRun keygen = Sign({"keygen", folder / "signer.pem"});
    ASSERT_EQ(keygen.status, 0) << keygen.err;
    struct stat info {};
    ASSERT_EQ(::stat((folder / "signer.pem").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(keygen.out.size(), 45u);
    const std::string publicKey = keygen.out.substr(0, 44);

    const CommandRun signing =
        Sign({"sign-bundle", "--key", folder / "signer.pem", folder / "App.app"});
    ASSERT_EQ(signing.status, 0) << signing.err;
    EXPECT_EQ(signing.out, "signed 2 entries of " + (folder / "App.app") + " with public key " +
                               publicKey + "\n");
    const auto listing =
        updater::BundleSignature::Verify(folder / "App.app", SignerKey::FromPublicText(publicKey));
    EXPECT_EQ(listing.GetEntries().size(), 2u);

    // Signing again after a change covers the change; a second keygen never replaces the key.
    folder.Write("App.app/Contents/Resources/new.txt", "new");
    EXPECT_EQ(Sign({"sign-bundle", "--key=" + (folder / "signer.pem"), folder / "App.app"}).status,
              0);
    EXPECT_NO_THROW(
        updater::BundleSignature::Verify(folder / "App.app", SignerKey::FromPublicText(publicKey)));
    const CommandRun again = Sign({"keygen", folder / "signer.pem"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("cannot create"), std::string::npos) << again.err;
    EXPECT_EQ(SignerKey::ReadPrivate(folder / "signer.pem").PublicText(), publicKey);
}

TEST(SignCommandTest, UsageErrorsAndFailures) {
    TempFolder folder;
    SignerKey::Generate().WritePrivate(folder / "signer.pem");
    folder.Write("not-a-key.pem", "text");
    folder.Write("NoContents.app/file", "x");
    folder.Write("Leaky.app/Contents/Info.plist", "x");
    fs::create_symlink("/etc/passwd", folder / "Leaky.app/Contents/passwd");
    const std::string key = folder / "signer.pem";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"keygen"}, 2, "keygen expects one KEYFILE"},
        {{"keygen", "a", "b"}, 2, "keygen expects one KEYFILE"},
        {{"sign-bundle", folder / "Leaky.app"}, 2, "sign-bundle needs --key KEYFILE"},
        {{"sign-bundle", "--key", key}, 2, "expects one application bundle"},
        {{"sign-bundle", "--key", key, "--bogus", "x"}, 2, "unrecognized option '--bogus'"},
        {{"sign-bundle", "--key", folder / "not-a-key.pem", folder / "Leaky.app"},
         1,
         "no private key"},
        {{"sign-bundle", "--key", folder / "missing.pem", folder / "Leaky.app"},
         1,
         "cannot read the private key file"},
        {{"sign-bundle", "--key", key, folder / "NoContents.app"}, 1, "no Contents folder"},
        {{"sign-bundle", "--key", key, folder / "Leaky.app"}, 1, "symbolic link leaves the bundle"},
    };
    for (const auto& c : cases) {
        const CommandRun run = Sign(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(folder / "Leaky.app/Contents/_CodeSignature"));
}

}  // namespace
}  // namespace pmx::tools
