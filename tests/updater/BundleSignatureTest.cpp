/*
 * Tests the signing and checking of application bundles on real folders. A helper builds a small
 * bundle, signs it and turns the result of a verification into a text. The tests alter such a
 * bundle and look for the expected reason in that text, check which entries the listing holds, and
 * try other keys. Signing has to come after the files are laid down, since later changes outside
 * the skin folder count as tampering; cases about links therefore sign again after their change.
 * The last two tests need no bundle and give the listing's link rule and parser plain strings.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/trust/SignerKey.h"
#include "tests/file/FileTestSupport.h"
#include "updater/signature/BundleListing.h"
#include "updater/signature/BundleSignature.h"
#include "updater/signature/SignatureException.h"

namespace pmx::updater {
namespace {

namespace fs = std::filesystem;
using file::test::TempFolder;

// Relative to the bundle's root. Verify is told to leave its content unsigned; the helper does not
// create it, so cases that need it do.
constexpr char kSkinFolder[] = "Contents/Resources/skin-en";

// A small signed bundle "App.app" in a temporary folder, with a file, an executable, a link
// inside the bundle and a name that needs escaping in the listing.
struct SignedBundle {
    SignedBundle() : key_(SignerKey::Generate()) {
        folder_.Write("App.app/Contents/Info.plist", "<plist/>");
        folder_.Write("App.app/Contents/MacOS/app", "#!/bin/true\n");
        // The execute permission is what makes this entry an Executable in the listing; taking it
        // away later counts as a change.
        fs::permissions(Bundle() + "/Contents/MacOS/app", fs::perms(0755));
        folder_.Write("App.app/Contents/Resources/a.txt", "alpha");
        // The name holds a percent sign, blanks, quotes, a line break and shell characters, which
        // a listing of one line per entry can carry only escaped.
        folder_.Write("App.app/Contents/Resources/odd %20 'name'\n$(x)", "odd");
        // Resolved from Contents/Resources, the target is Contents/MacOS and so stays in the
        // bundle.
        fs::create_directory_symlink("../MacOS", Bundle() + "/Contents/Resources/bin");
        // Last, because the signature covers the files as they are at this moment.
        BundleSignature::Sign(Bundle(), key_);
    }
    SignedBundle(const SignedBundle&) = delete;
    SignedBundle& operator=(const SignedBundle&) = delete;

    std::string Bundle() const { return folder_ / "App.app"; }
    std::string In(const std::string& relative) const { return Bundle() + "/" + relative; }

    // The verification's failure message, or "passes".
    std::string Check(const SignerKey& key) const {
        try {
            // Only a SignatureException becomes a text. Another exception passes through and fails
            // the test.
            BundleSignature::Verify(Bundle(), key, kSkinFolder);
            return "passes";
        } catch (const SignatureException& e) {
            return e.what();
        }
    }

    TempFolder folder_;
    // Kept so that a test can sign again with the same key after a change.
    const SignerKey key_;
};

TEST(BundleSignatureTest, SignedBundlePassesAndListsEverything) {
    const SignedBundle bundle;
    const BundleListing listing =
        BundleSignature::Verify(bundle.Bundle(), bundle.key_, kSkinFolder);
    const auto* executable = listing.Find("Contents/MacOS/app");
    ASSERT_NE(executable, nullptr);
    EXPECT_EQ(executable->kind, BundleListing::Kind::Executable);
    const auto* link = listing.Find("Contents/Resources/bin");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->kind, BundleListing::Kind::Link);
    EXPECT_EQ(link->value, "../MacOS");
    EXPECT_NE(listing.Find("Contents/Resources/odd %20 'name'\n$(x)"), nullptr);
    // The listing cannot hold an entry for itself, as its own text would change with it.
    EXPECT_EQ(listing.Find(BundleListing::kListingPath), nullptr);
    // Info.plist, app, a.txt, the odd name and the link bin. Folders get no entry.
    EXPECT_EQ(listing.GetEntries().size(), 5u);
    // The text form carries every name back exactly.
    EXPECT_EQ(BundleListing::Parse(listing.Text()).Text(), listing.Text());
}

// Each row changes a bundle of its own. "alphA" has the length of "alpha", so comparing sizes
// would miss it. In the rows that sign again the signature matches the altered bundle, which
// leaves the link rules as the only ground for refusal.
TEST(BundleSignatureTest, EveryChangeToTheBundleFailsTheCheck) {
    const struct {
        const char* name;
        std::function<void(SignedBundle&)> change;
        // Matching a part is enough, so a row can name just the reason or the reason with its
        // path.
        const char* outcome;  // a part of the failure message, or "passes"
    } cases[] = {
        {"untouched", [](auto&) {}, "passes"},
        {"a file in the skin folder",
         [](auto& t) { t.folder_.Write("App.app/Contents/Resources/skin-en/s.png", "s"); },
         "passes"},
        {"changed file",
         [](auto& t) { t.folder_.Write("App.app/Contents/Resources/a.txt", "alphA"); },
         "changed: Contents/Resources/a.txt"},
        {"missing listed file", [](auto& t) { fs::remove(t.In("Contents/Resources/a.txt")); },
         "missing: Contents/Resources/a.txt"},
        {"extra file outside the skin folder",
         [](auto& t) { t.folder_.Write("App.app/Contents/Resources/skin-de/s.png", "s"); },
         "not signed: Contents/Resources/skin-de/s.png"},
        {"execute permission taken away",
         [](auto& t) { fs::permissions(t.In("Contents/MacOS/app"), fs::perms(0644)); },
         "changed: Contents/MacOS/app"},
        {"link retargeted inside",
         [](auto& t) {
             fs::remove(t.In("Contents/Resources/bin"));
             // From Contents/Resources this leads to Contents, still inside; the check fails
             // because the signed target was "../MacOS".
             fs::create_directory_symlink("..", t.In("Contents/Resources/bin"));
         },
         "changed: Contents/Resources/bin"},
        {"symbolic link leaving the bundle",
         [](auto& t) {
             fs::remove(t.In("Contents/Resources/a.txt"));
             // The link lies two folders below App.app, so the third ".." steps out of the bundle.
             fs::create_symlink("../../../outside", t.In("Contents/Resources/a.txt"));
         },
         "symbolic link leaves the bundle"},
        {"skin folder replaced by a link outside",
         [](auto& t) { fs::create_directory_symlink("/tmp", t.In(kSkinFolder)); },
         "symbolic link leaves the bundle"},
        {"truncated signature",
         [](auto& t) { fs::resize_file(t.In(BundleListing::kSignaturePath), 63); },
         "does not match"},
        {"missing signature", [](auto& t) { fs::remove(t.In(BundleListing::kSignaturePath)); },
         "no bundle signature"},
        {"listing edited",
         [](auto& t) {
             std::string text =
                 t.folder_.Read("App.app/" + std::string(BundleListing::kListingPath));
             // The signature is left as it was, so the edited text no longer fits it and the check
             // fails there, without reporting the extra file as missing.
             text += "file 00 Contents/extra\n";
             t.folder_.Write("App.app/" + std::string(BundleListing::kListingPath), text);
         },
         "does not match"},
        {"a FIFO in the bundle", [](auto& t) { ::mkfifo(t.In("Contents/pipe").c_str(), 0600); },
         "neither file, folder nor link"},
        // Signed links that lead into the skin folder hand its unsigned content a signed name.
        {"Info.plist as a signed link into the skin folder",
         [](auto& t) {
             fs::remove(t.In("Contents/Info.plist"));
             fs::create_symlink("Resources/skin-en/Info.plist", t.In("Contents/Info.plist"));
             // Sign is not told of the skin folder and accepts the link; Verify, which is, refuses
             // it. The target need not exist for that.
             BundleSignature::Sign(t.Bundle(), t.key_);
         },
         "symbolic link into the unsigned folder Contents/Resources/skin-en: Contents/Info.plist"},
        {"a signed link to the skin folder itself",
         [](auto& t) {
             fs::create_directory_symlink("skin-en", t.In("Contents/Resources/skin"));
             BundleSignature::Sign(t.Bundle(), t.key_);
         },
         "into the unsigned folder Contents/Resources/skin-en: Contents/Resources/skin"},
        {"a signed link into the skin folder through another signed link",
         [](auto& t) {
             fs::create_directory_symlink(".", t.In("Contents/Resources/here"));
             // "here" stands for Contents/Resources itself, so the path ends at
             // Contents/Resources/skin-en/lib.so. Only following the first link shows this, since
             // the target's text does not name that folder directly.
             fs::create_symlink("../Resources/here/skin-en/lib.so", t.In("Contents/MacOS/lib.so"));
             BundleSignature::Sign(t.Bundle(), t.key_);
         },
         "into the unsigned folder Contents/Resources/skin-en: Contents/MacOS/lib.so"},
        {"a loop of signed links, which leads nowhere",
         [](auto& t) {
             fs::create_symlink("b", t.In("Contents/Resources/a"));
             // a leads to b and b back to a. Following them has to stop by itself, and as the skin
             // folder is never reached the bundle passes.
             fs::create_symlink("a", t.In("Contents/Resources/b"));
             BundleSignature::Sign(t.Bundle(), t.key_);
         },
         "passes"},
        {"a signed link to a folder that only begins like the skin's",
         [](auto& t) {
             // "skin-english" begins with "skin-en" but is another folder, so paths must be
             // compared by whole names, not by their first characters.
             fs::create_directory_symlink("skin-english", t.In("Contents/Resources/s"));
             BundleSignature::Sign(t.Bundle(), t.key_);
         },
         "passes"},
    };
    for (const auto& c : cases) {
        SignedBundle fresh;
        c.change(fresh);
        EXPECT_NE(fresh.Check(fresh.key_).find(c.outcome), std::string::npos)
            << c.name << ": " << fresh.Check(fresh.key_);
    }
}

TEST(BundleSignatureTest, AnotherKeyFails) {
    const SignedBundle bundle;
    EXPECT_NE(bundle.Check(SignerKey::Generate()).find("does not match"), std::string::npos);
    // A key rebuilt from the public text alone is enough to verify.
    EXPECT_EQ(bundle.Check(SignerKey::FromPublicText(bundle.key_.PublicText())), "passes");
}

TEST(BundleSignatureTest, SigningRefusesALinkLeavingTheBundle) {
    const SignedBundle bundle;
    // An absolute target leaves the bundle whatever it names, and signing already refuses it,
    // before any verification.
    fs::create_symlink("/etc/passwd", bundle.In("Contents/Resources/passwd"));
    EXPECT_THROW(BundleSignature::Sign(bundle.Bundle(), bundle.key_), SignatureException);
}

// The rule judges the two texts alone, and nothing here exists on disk. From Contents/Resources,
// "../.." reaches the bundle's root and is allowed, while one more ".." is not. Empty and absolute
// targets are refused.
TEST(BundleListingTest, LinksStayInsideOnlyWhenTheyCannotClimbOut) {
    const struct {
        const char* link;
        const char* target;
        bool inside;
    } cases[] = {
        {"Contents/Resources/x", "../MacOS/app", true},
        {"Contents/Resources/x", "../..", true},
        {"Contents/Resources/x", "./y/./z", true},
        {"Contents/Resources/x", "../../..", false},
        {"Contents/x", "/etc/passwd", false},
        {"Contents/x", "", false},
        {"x", "..", false},
        // "b" may itself be a link to a shallower folder: a ".." after it is refused.
        {"Contents/Resources/x", "b/../..", false},
        {"Contents/Resources/x", "../b/..", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BundleListing::LinkStaysInside(c.link, c.target), c.inside)
            << c.link << " -> " << c.target;
    }
}

TEST(BundleListingTest, MalformedListingsAreRefused) {
    // In order: no header, another format number, an entry without a path, an unknown kind, an
    // escape cut short, the same path twice, and a blank left unescaped in a name.
    for (const char* text :
         {"", "pmx-bundle-listing 2\n", "pmx-bundle-listing 1\nfile abc\n",
          "pmx-bundle-listing 1\nsock abc x\n", "pmx-bundle-listing 1\nfile abc x%4\n",
          "pmx-bundle-listing 1\nfile abc x\nfile abd x\n",
          "pmx-bundle-listing 1\nfile abc x y\n"}) {
        EXPECT_THROW(BundleListing::Parse(text), SignatureException) << text;
    }
}

}  // namespace
}  // namespace pmx::updater
