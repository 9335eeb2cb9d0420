/*
 * Runs the installer against real files: a signed archive must be unpacked, checked, swapped in
 * and launched, and a refused one must leave the disk as it was. The fixture builds an installed
 * bundle, a newer one and a folder outside both, and keeps snapshots of the first and last. Its
 * tests write an archive into the product folder, send it through install and launch, look for
 * part of the failure message and compare with the snapshots. A test that changes the starting
 * state on purpose has to refresh its snapshot first. Separate tests cover unpacked modes, process
 * launching and the command line.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/trust/SignerKey.h"
#include "tests/file/FileTestSupport.h"
#include "tests/updater/ArchiveTestSupport.h"
#include "tests/updater/TestSupport.h"
#include "updater/BundleArchive.h"
#include "updater/DownloadManagerCommandLine.h"
#include "updater/DownloadManagerInstaller.h"
#include "updater/InstallException.h"
#include "updater/posix/SimpleProcessImpl.h"
#include "updater/signature/BundleSignature.h"

namespace pmx::updater {
namespace {

namespace fs = std::filesystem;
using file::test::TempFolder;
using test::File;
using test::HardLink;
using test::Link;
using test::Node;
using test::Snapshot;
using test::TestArchive;

const std::string kBundle = "Meridot Update.app";
const std::string kArchive = "Meridot.tar.gz";
const std::string kSkinId = "skin-en";
constexpr char kExecutable[] = "meridot";
// Used as file names too, so no entry may contain a slash. LaunchHandsOverHostileArgumentsExactly
// picks entries by index: 1 and 2 go into a list separated by semicolons and must not contain one,
// which is why the entry with the semicolon is used elsewhere.
const std::string kHostile[] = {
    "quote\" and 'single'",      "$(touch pwned)", "`touch pwned`", "with space", "new\nline",
    "semi;colon && touch pwned", "-dash"};

// The name goes into the XML unescaped, so callers must pass text without markup. No
// CFBundleVersion is written, so a bundle given this file has no version to be ordered by.
void WriteInfoPlist(const std::string& path, const std::string& executable) {
    std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                           "<key>CFBundleExecutable</key><string>"
                        << executable << "</string></dict></plist>";
}

// A product folder with an installed, signed version 1 (with a skin the skin's transfer put in
// its resources), a signed version 2 ready to be archived, and a folder outside both that no
// archive may reach.
class InstallerTest : public ::testing::Test {
protected:
    // The order matters. The skin is written after the installed bundle was signed, so it is
    // unsigned as a downloaded skin would be, and the snapshots come last so that they include it.
    // No archive exists yet at that point.
    InstallerTest() : key_(SignerKey::Generate()) {
        fs::create_directories(Product());
        folder_.Write("outside/sentinel", "untouched");
        MakeSignedBundle(Product() + "/" + kBundle, "1");
        folder_.Write("product/" + kBundle + "/Contents/Resources/" + kSkinId + "/skin.txt",
                      "skin");
        MakeSignedBundle(NewBundle(), "2");
        product_ = Snapshot(Product());
        outside_ = Snapshot(folder_ / "outside");
    }

    std::string Product() const { return folder_ / "product"; }
    std::string NewBundle() const { return folder_ / ("build/" + kBundle); }
    std::string Outside() const { return folder_ / "outside"; }

    // A bundle whose executable is the argument writer, signed with key_; `bundleVersion` is its
    // CFBundleVersion when given.
    void MakeSignedBundle(const std::string& path, const std::string& version,
                          const std::optional<std::string>& bundleVersion = std::nullopt) const {
        test::WriteProgramBundle(path, kExecutable, PMX_ARGUMENT_WRITER, bundleVersion);
        // Marks which bundle is in place after an install. It is independent of CFBundleVersion,
        // which is what the installer orders bundles by.
        std::ofstream(path + "/Contents/Resources/version.txt") << version;
        // Names that only a shell would read as commands are plain names here.
        for (const auto& name : kHostile) {
            std::ofstream(path + "/Contents/Resources/" + name) << name;
        }
        // Signing comes last: a file added or changed after it would not match the signature, and
        // the install would be refused for that instead of for what a test is about.
        BundleSignature::Sign(path, key_);
    }

    // A complete archive that installs as it is. Tests append to it, so whatever is refused
    // afterwards is due to what they added.
    TestArchive SignedArchive() const { return TestArchive().AddTree(NewBundle(), kBundle); }

    DownloadManagerInstaller Installer(BundleArchive::Limits limits = {}) const {
        return DownloadManagerInstaller(Product(), kBundle, key_.PublicText(), limits);
    }

    // What the driver does: install, and launch only what was installed and checked. The
    // failure message, or "launched".
    std::string InstallThenLaunch(const DownloadManagerInstaller& installer,
                                  const std::string& runPath = kArchive) const {
        // Only InstallException becomes a text to compare; any other exception escapes and fails
        // the test.
        try {
            const InstalledBundle installed = installer.Install(runPath, kSkinId);
            // With true, Launch also reports how the program ended, so "launched" means it ran and
            // exited with 0, and any arguments.out it writes is there before the caller looks.
            return posix::SimpleProcessImpl(installed.executablePath).Launch(true, {})
                       ? "launched"
                       : "launch failed";
        } catch (const InstallException& e) {
            return e.what();
        }
    }

    // The previous installation and everything outside the product folder as they were, no
    // staging folder left, and nothing run.
    void ExpectNothingChanged(const std::string& what) const {
        auto product = Snapshot(Product());
        // The archive was put there by the test itself after the snapshot, so it is the one
        // difference allowed. The comparison of the maps then shows missing, added and altered
        // entries alike.
        product.erase(kArchive);
        EXPECT_EQ(product, product_) << what;
        EXPECT_EQ(Snapshot(Outside()), outside_) << what;
        EXPECT_FALSE(fs::exists(Product() + "/arguments.out")) << what;
        // A relative path, so this looks in the test's own working directory, where a shell
        // started from here would carry out the "touch pwned" in the names.
        EXPECT_FALSE(fs::exists("pwned")) << what;
        std::vector<std::string> top;
        // Lists the folder above the product folder, where a staging copy left beside it would
        // show. Tests that need more folders must put them below build, or this comparison fails.
        for (const auto& entry : fs::directory_iterator(folder_.Path())) {
            top.push_back(entry.path().filename().string());
        }
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"build", "outside", "product"})) << what;
    }

    TempFolder folder_;
    const SignerKey key_;
    // Not const, because a test that alters the product or outside folder before installing takes
    // the snapshot again.
    std::map<std::string, std::string> product_;
    std::map<std::string, std::string> outside_;
};

TEST_F(InstallerTest, SignedArchiveReplacesTheBundleAndKeepsTheSkin) {
    // Unsigned files in the skin folder pass the check, but only the downloaded skin stays.
    SignedArchive()
        .Add(File(kBundle + "/Contents/Resources/" + kSkinId + "/stale.txt", "stale"))
        .Write(Product() + "/" + kArchive);
    // The skin folder of the previous bundle takes the place of the one in the archive as a whole.
    // The two are not merged, so skin.txt survives and stale.txt does not.
    const InstalledBundle installed = Installer().Install(kArchive, kSkinId);
    EXPECT_EQ(installed.bundlePath, Product() + "/" + kBundle);
    EXPECT_EQ(installed.executablePath, installed.bundlePath + "/Contents/MacOS/" + kExecutable);
    EXPECT_EQ(folder_.Read("product/" + kBundle + "/Contents/Resources/version.txt"), "2");
    EXPECT_EQ(folder_.Read("product/" + kBundle + "/Contents/Resources/" + kSkinId + "/skin.txt"),
              "skin");
    EXPECT_FALSE(
        fs::exists(Product() + "/" + kBundle + "/Contents/Resources/" + kSkinId + "/stale.txt"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Product())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // The archive stays after a successful install, and no copy of the previous bundle is left
    // beside the new one.
    EXPECT_EQ(left, (std::vector<std::string>{kBundle, kArchive}));
    // The installed bundle, skin included, passes the check that a later run makes in place.
    EXPECT_EQ(Installer().Install("not-an-archive", kSkinId).executablePath,
              installed.executablePath);
}

TEST_F(InstallerTest, FirstInstallNeedsNoPreviousBundle) {
    // Removes the skin along with the bundle, so this install has neither an old bundle to swap
    // out nor a skin to carry over.
    fs::remove_all(Product() + "/" + kBundle);
    // As "tar -C build ." makes it: a "./" entry and "./" in front of every name.
    TestArchive()
        .Add(Node("./", AE_IFDIR))
        .AddTree(NewBundle(), "./" + kBundle)
        .Write(Product() + "/" + kArchive);
    EXPECT_EQ(InstallThenLaunch(Installer()), "launched");
    EXPECT_EQ(folder_.Read("product/" + kBundle + "/Contents/Resources/version.txt"), "2");
}

// The cases share one fixture and run in turn, each writing over the last archive.
// ExpectNothingChanged therefore also makes sure that the next case starts from an untouched
// installation.
TEST_F(InstallerTest, HostileArchivesChangeNothingAndLaunchNothing) {
    const std::string outside = Outside();
    const std::string app = kBundle + "/Contents/Resources/";
    const struct {
        const char* name;
        std::function<void(TestArchive&)> hostile;
        // Comparing the reason, not just the failure, keeps a case from passing because some other
        // check happened to stop it.
        const char* refusal;  // a part of the failure message
    } cases[] = {
        {"../ inside the bundle",
         [&](auto& a) { a.Add(File(kBundle + "/../../outside/evil", "x")); },
         "absolute path or '..'"},
        {"../ at the top", [&](auto& a) { a.Add(File("../outside/evil", "x")); },
         "absolute path or '..'"},
        {"absolute path", [&](auto& a) { a.Add(File(outside + "/evil", "x")); },
         "absolute path or '..'"},
        {"symlink outside, then written through",
         [&](auto& a) {
             // The link alone is enough for the refusal. The file after it would land in the
             // outside folder if links were created and followed as they came.
             a.Add(Link(app + "out", outside));
             a.Add(File(app + "out/evil", "x"));
         },
         "symbolic link leaving the bundle"},
        {"relative symlink climbing out, then written through",
         [&](auto& a) {
             // Counted from Contents/Resources, where the link lies: one ".." is Contents, two the
             // bundle, three the product folder, four the folder above it. The target is thus the
             // real outside folder, and a write through the link would show in its snapshot.
             a.Add(Link(app + "out", "../../../../outside"));
             a.Add(File(app + "out/evil", "x"));
         },
         "symbolic link leaving the bundle"},
        {"symlink inside, then written through",
         [&](auto& a) {
             // This target is Contents, still inside the bundle, so the link itself is acceptable.
             // What gets refused is the next entry, whose path runs through it.
             a.Add(Link(app + "in", ".."));
             a.Add(File(app + "in/evil", "x"));
         },
         "through a symbolic link or a file"},
        {"hard link to an absolute path",
         [&](auto& a) { a.Add(HardLink(app + "h", outside + "/sentinel")); },
         "absolute path or '..'"},
        {"hard link climbing out",
         [&](auto& a) { a.Add(HardLink(app + "h", "../outside/sentinel")); },
         "absolute path or '..'"},
        {"hard link, then data written through it",
         [&](auto& a) { a.Add(HardLink(app + "h", outside + "/sentinel", "overwritten")); },
         "absolute path or '..'"},
        {"character device", [&](auto& a) { a.Add(Node(app + "tty", AE_IFCHR)); },
         "neither file, folder nor link"},
        {"block device", [&](auto& a) { a.Add(Node(app + "disk", AE_IFBLK)); },
         "neither file, folder nor link"},
        {"FIFO", [&](auto& a) { a.Add(Node(app + "fifo", AE_IFIFO)); },
         "neither file, folder nor link"},
        {"a second top-level entry", [&](auto& a) { a.Add(File("README", "x")); },
         "entry outside the bundle"},
        {"an entry replaced by a link",
         [&](auto& a) { a.Add(Link(kBundle + "/Contents/MacOS/" + kExecutable, "../Info.plist")); },
         "entry named twice"},
        {"an unsigned file", [&](auto& a) { a.Add(File(app + "extra", "x")); },
         "not signed: Contents/Resources/extra"},
        {"an unsigned file with a shell-hostile name",
         [&](auto& a) { a.Add(File(app + "$(touch pwned)`touch pwned`\n\"'", "x")); },
         "not signed: Contents/Resources/$(touch%20pwned)"},
    };
    for (const auto& c : cases) {
        TestArchive archive = SignedArchive();
        c.hostile(archive);
        archive.Write(Product() + "/" + kArchive);
        const std::string outcome = InstallThenLaunch(Installer());
        EXPECT_NE(outcome.find(c.refusal), std::string::npos) << c.name << ": " << outcome;
        ExpectNothingChanged(c.name);
    }
}

TEST_F(InstallerTest, ForeignTopLevelNamesChangeNothing) {
    // Near misses of the expected name, with a trailing space and a leading dot: the top-level
    // name must match exactly, not merely contain kBundle.
    std::vector<std::string> names = {"Other.app", kBundle + " ", "." + kBundle};
    for (const auto& hostile : kHostile) names.push_back(hostile);
    for (const auto& name : names) {
        TestArchive().AddTree(NewBundle(), name).Write(Product() + "/" + kArchive);
        EXPECT_NE(InstallThenLaunch(Installer()).find("outside the bundle"), std::string::npos)
            << name;
        ExpectNothingChanged(name);
    }
    // The right name with the wrong type, which a comparison of names alone would let through.
    TestArchive().Add(File(kBundle, "not a folder")).Write(Product() + "/" + kArchive);
    EXPECT_NE(InstallThenLaunch(Installer()).find("not a folder"), std::string::npos);
    ExpectNothingChanged("bundle as a file");
}

TEST_F(InstallerTest, DamagedOrOversizedArchivesChangeNothing) {
    const std::string archivePath = Product() + "/" + kArchive;
    SignedArchive().Write(archivePath);
    // Half of a valid gzip file still begins correctly, so the damage shows only while the archive
    // is being read.
    fs::resize_file(archivePath, fs::file_size(archivePath) / 2);
    EXPECT_NE(InstallThenLaunch(Installer()).find("unreadable archive"), std::string::npos);
    ExpectNothingChanged("truncated gzip");

    // 64 MiB of zeros compress to some 64 KiB.
    SignedArchive()
        .Add(File(kBundle + "/Contents/Resources/bomb", std::string(64 << 20, '\0')))
        .Write(archivePath);
    // Shows that the limit has to count unpacked bytes: the archive itself is under 1 MiB, and a
    // limit on its size would not stop the 64 MiB inside.
    EXPECT_LT(fs::file_size(archivePath), 1u << 20);
    BundleArchive::Limits limits;
    limits.maxBytes = 16 << 20;
    EXPECT_NE(InstallThenLaunch(Installer(limits)).find("bytes unpacked"), std::string::npos);
    ExpectNothingChanged("decompression bomb");

    // The files are empty, so 200 of them add nothing to the byte count and the limit of 100
    // entries must do the refusing.
    TestArchive many = SignedArchive();
    for (int i = 0; i < 200; ++i) {
        many.Add(File(kBundle + "/Contents/Resources/f" + std::to_string(i), ""));
    }
    many.Write(archivePath);
    // Back to the defaults, or the 16 MiB limit of the previous case would still apply beside the
    // one on entries.
    limits = {};
    limits.maxEntries = 100;
    EXPECT_NE(InstallThenLaunch(Installer(limits)).find("more than 100 entries"),
              std::string::npos);
    ExpectNothingChanged("too many entries");

    fs::remove(archivePath);
    EXPECT_NE(InstallThenLaunch(Installer()).find("cannot open the archive"), std::string::npos);
    ExpectNothingChanged("no archive");
}

TEST_F(InstallerTest, UnsafeRunPathsAndUnusableKeysChangeNothing) {
    SignedArchive().Write(Product() + "/" + kArchive);
    // A valid signed archive at the forbidden place, so only the path can be the reason for the
    // refusal. The copy changes the outside folder, hence the new snapshot after it.
    fs::copy_file(Product() + "/" + kArchive, Outside() + "/" + kArchive);
    outside_ = Snapshot(Outside());
    // The third path comes back to the product folder once "x/.." is resolved, and is refused all
    // the same: ".." in a run path is not resolved first.
    for (const std::string& runPath :
         {"../outside/" + kArchive, Outside() + "/" + kArchive, std::string("x/../") + kArchive}) {
        EXPECT_NE(InstallThenLaunch(Installer(), runPath).find("unsafe run path"),
                  std::string::npos)
            << runPath;
        ExpectNothingChanged(runPath);
    }
    fs::create_symlink(Outside() + "/" + kArchive, Product() + "/link.tar.gz");
    EXPECT_NE(InstallThenLaunch(Installer(), "link.tar.gz"), "launched");
    // The link has to go before the comparison, since the product snapshot does not contain it.
    fs::remove(Product() + "/link.tar.gz");
    ExpectNothingChanged("archive behind a link");

    // Three ways for a key to be unusable: none at all, text that is no key, and a well-formed key
    // that did not sign this bundle.
    for (const std::string& key :
         {std::string(), std::string("not a key"), SignerKey::Generate().PublicText()}) {
        const DownloadManagerInstaller installer(Product(), kBundle, key);
        EXPECT_NE(InstallThenLaunch(installer), "launched") << key;
        ExpectNothingChanged("key " + key);
    }
}

// Any key of the setting verifies the bundle, so a publisher can rotate; a list without the
// signer's key verifies nothing.
TEST_F(InstallerTest, ABundleSignedByAnyListedKeyInstalls) {
    SignedArchive().Write(Product() + "/" + kArchive);
    const std::string other = SignerKey::Generate().PublicText();
    const DownloadManagerInstaller without(Product(), kBundle,
                                           other + " " + SignerKey::Generate().PublicText());
    EXPECT_NE(InstallThenLaunch(without).find("does not match its listing"), std::string::npos);
    ExpectNothingChanged("no listed key signed it");
    // The signer's key comes second, after a comma, a line break and a space, so the list must be
    // split at all of these and the search must go on past a key that does not match.
    const DownloadManagerInstaller rotating(Product(), kBundle, other + ",\n " + key_.PublicText());
    EXPECT_EQ(InstallThenLaunch(rotating), "launched");
    EXPECT_EQ(folder_.Read("product/" + kBundle + "/Contents/Resources/version.txt"), "2");
}

// The new bundle's CFBundleVersion against the installed one's, in dotted whole numbers: an
// older one is refused in the staging copy, naming both; what cannot be ordered is installed.
TEST_F(InstallerTest, AnOlderBundleVersionNeverReplacesTheInstalledOne) {
    // The first two fields are the CFBundleVersion of the bundle in place and of the one in the
    // archive; without a value the key is left out of Info.plist.
    struct Case {
        std::optional<std::string> installed;
        std::optional<std::string> fresh;
        const char* outcome;
    };
    // Parts compare as numbers and missing ones count as 0. So 1.9 is older than 1.10, since 9 <
    // 10, although it sorts after it as text; 2 is read as 2.0.0 and is older than 2.0.1; 2 and
    // 2.0 are equal, as are 007.1 and 7.1. Equal versions install again.
    const Case cases[] = {
        {"1.10", "1.9",
         "the new bundle's version 1.9 is older than the installed bundle's version 1.10"},
        {"2.0.1", "2",
         "the new bundle's version 2 is older than the installed bundle's version 2.0.1"},
        {"10", "9.99", "older than the installed bundle's version 10"},
        {"1.9", "1.10", "launched"},
        {"2", "2.0", "launched"},  // a reinstall
        {"007.1", "7.1", "launched"},
        {"1.2b", "1.0", "launched"},  // the installed version cannot be ordered
        {"2.0", "2.0-beta", "launched"},
        {"2.0", "", "launched"},
        {std::nullopt, "1.0", "launched"},
        {"2.0", std::nullopt, "launched"},
    };
    for (const Case& c : cases) {
        const std::string name =
            c.installed.value_or("(none)") + " -> " + c.fresh.value_or("(none)");
        SCOPED_TRACE(name);
        // Both bundles are built afresh for each case, since a launched case leaves version 2
        // installed. The new installed bundle gets no skin, so these installs also run without one
        // to move.
        for (const std::string& bundle : {Product() + "/" + kBundle, NewBundle()}) {
            fs::remove_all(bundle);
        }
        // Done before the snapshot: ExpectNothingChanged wants no arguments.out from an earlier
        // launch, and takes the archive out of the new listing only, not out of product_.
        for (const std::string& file : {std::string("arguments.out"), kArchive}) {
            fs::remove(Product() + "/" + file);
        }
        MakeSignedBundle(Product() + "/" + kBundle, "1", c.installed);
        MakeSignedBundle(NewBundle(), "2", c.fresh);
        product_ = Snapshot(Product());
        SignedArchive().Write(Product() + "/" + kArchive);
        const std::string outcome = InstallThenLaunch(Installer());
        if (std::string(c.outcome) == "launched") {
            EXPECT_EQ(outcome, "launched");
            EXPECT_EQ(folder_.Read("product/" + kBundle + "/Contents/Resources/version.txt"), "2");
        } else {
            EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
            ExpectNothingChanged(name);
        }
    }
}

// Checked in the staging copy, before the swap: a refused executable leaves the previous
// bundle in place.
TEST_F(InstallerTest, OnlyTheSignedExecutableIsStarted) {
    const std::string plist = NewBundle() + "/Contents/Info.plist";
    // The bundle is signed again after each change, so the signature itself holds and the refusal
    // must come from the rules on what may be started. The first case even names a path that
    // resolves to the real executable.
    const struct {
        const char* name;
        std::string executable;  // CFBundleExecutable
        std::function<void(const std::string& bundle)> change;
        const char* refusal;  // a part of the failure message
    } cases[] = {
        {"a path instead of a name",
         "../MacOS/" + std::string(kExecutable),
         {},
         "CFBundleExecutable is not a plain file name"},
        {"an unlisted name", "missing", {}, "not a signed executable file: Contents/MacOS/missing"},
        {"a file without execute permission", "data",
         [](const std::string& b) {
             // Listed by the signature like the other files, but with mode 0644: being signed is
             // not enough, the file must be executable as well.
             std::ofstream(b + "/Contents/MacOS/data") << "data";
             fs::permissions(b + "/Contents/MacOS/data", fs::perms(0644));
         },
         "not a signed executable file: Contents/MacOS/data"},
        {"a link to the executable", "alias",
         [](const std::string& b) { fs::create_symlink(kExecutable, b + "/Contents/MacOS/alias"); },
         "not a signed executable file: Contents/MacOS/alias"},
    };
    for (const auto& c : cases) {
        // Changes add up in the one new bundle, so "data" is still there in the case of the link.
        // That does no harm, because the signature made below covers it. An empty function means
        // that only the plist changes.
        if (c.change) c.change(NewBundle());
        WriteInfoPlist(plist, c.executable);
        BundleSignature::Sign(NewBundle(), key_);
        SignedArchive().Write(Product() + "/" + kArchive);
        const std::string outcome = InstallThenLaunch(Installer());
        EXPECT_NE(outcome.find(c.refusal), std::string::npos) << c.name << ": " << outcome;
        ExpectNothingChanged(c.name);
    }
}

TEST_F(InstallerTest, ResourcesThatAreNoFolderKeepThePreviousBundle) {
    // Signed again with a plain file where the folder was, so the signature holds and the refusal
    // is about the place the skin would have to go.
    fs::remove_all(NewBundle() + "/Contents/Resources");
    std::ofstream(NewBundle() + "/Contents/Resources") << "not a folder";
    BundleSignature::Sign(NewBundle(), key_);
    SignedArchive().Write(Product() + "/" + kArchive);
    const std::string outcome = InstallThenLaunch(Installer());
    EXPECT_NE(outcome.find("Contents/Resources is not a folder"), std::string::npos) << outcome;
    ExpectNothingChanged("resources as a file");
}

// A failure after the swap, before or after the skin moved, as a full disk or a vanished
// folder would cause: the previous bundle and its skin go back in place.
TEST_F(InstallerTest, FailuresAfterTheSwapPutThePreviousBundleBack) {
    class FailingSkinMove : public DownloadManagerInstaller {
    public:
        FailingSkinMove(const std::string& product, const std::string& key, bool moveFirst)
            : DownloadManagerInstaller(product, kBundle, key), moveFirst_(moveFirst) {}

    protected:
        // The installer calls this once the new bundle is in place, which makes it the point to
        // inject a failure that the staging checks cannot catch.
        void MoveSkin(const std::string& previous, const std::string& installed,
                      const std::string& skinFolder) const override {
            // With moveFirst_ the skin already lies in the new bundle when the failure comes, so
            // putting the old bundle back is not enough: the skin has to return to it too.
            if (moveFirst_) DownloadManagerInstaller::MoveSkin(previous, installed, skinFolder);
            throw InstallException("injected failure");
        }

    private:
        const bool moveFirst_;
    };
    SignedArchive().Write(Product() + "/" + kArchive);
    for (const bool moveFirst : {false, true}) {
        EXPECT_EQ(InstallThenLaunch(FailingSkinMove(Product(), key_.PublicText(), moveFirst)),
                  "injected failure");
        ExpectNothingChanged(moveFirst ? "after the skin moved" : "before the skin moved");
    }
    // Without a previous bundle there is nothing to put back, and nothing stays.
    fs::remove_all(Product() + "/" + kBundle);
    // With the bundle removed the product folder should end up holding only the archive, which
    // ExpectNothingChanged takes out itself, so the expected listing is empty.
    product_.clear();
    // MoveSkin is reached on a first install too, or this failure could not show. Undoing it means
    // removing the new bundle, as there is no previous one.
    EXPECT_EQ(InstallThenLaunch(FailingSkinMove(Product(), key_.PublicText(), false)),
              "injected failure");
    ExpectNothingChanged("first install");
}

// The skin arrives unsigned over plain HTTP: a signed link into its folder would let the skin
// choose what runs. Here the installed skin holds an Info.plist naming a second signed
// executable.
TEST_F(InstallerTest, SignedLinksIntoTheSkinFolderAreNeverLaunched) {
    // Relative to Contents, so it serves both as a path in the bundles and as the tail of the link
    // targets below.
    const std::string skin = "Resources/" + kSkinId + "/";
    WriteInfoPlist(Product() + "/" + kBundle + "/Contents/" + skin + "Info.plist", "other");
    product_ = Snapshot(Product());
    const struct {
        const char* name;
        std::string link;  // in the bundle
        // Resolved from the folder that holds the link: from Contents it is
        // "Resources/skin-en/Info.plist", and from Contents/MacOS it needs "../" in front.
        std::string target;
    } cases[] = {
        {"Info.plist", "Contents/Info.plist", skin + "Info.plist"},
        {"the executable", "Contents/MacOS/" + std::string(kExecutable),
         "../" + skin + kExecutable},
        {"a library", "Contents/MacOS/libextra.so", "../" + skin + "libextra.so"},
    };
    for (const auto& c : cases) {
        // One folder per case below build, so that the cases do not share a bundle and the
        // top-level listing stays as expected.
        const std::string bundle = folder_ / ("build/" + std::string(c.name) + "/" + kBundle);
        MakeSignedBundle(bundle, "2");
        // The second program that the skin's Info.plist names. It is signed with the rest, so a
        // check of the executable alone would accept it if the link were followed.
        fs::copy_file(PMX_ARGUMENT_WRITER, bundle + "/Contents/MacOS/other");
        // Makes room for the link. The library does not exist yet, and removing a missing file is
        // no error.
        fs::remove(bundle + "/" + c.link);
        fs::create_symlink(c.target, bundle + "/" + c.link);
        BundleSignature::Sign(bundle, key_);
        const std::string refusal =
            "into the unsigned folder Contents/Resources/" + kSkinId + ": " + c.link;

        TestArchive().AddTree(bundle, kBundle).Write(Product() + "/" + kArchive);
        const std::string outcome = InstallThenLaunch(Installer());
        EXPECT_NE(outcome.find(refusal), std::string::npos) << c.name << ": " << outcome;
        ExpectNothingChanged(c.name);

        // The same bundle already in place, its skin downloaded into it.
        const std::string inPlace = folder_ / ("build/" + std::string(c.name) + "/product");
        fs::create_directories(inPlace);
        // copy_symlinks keeps the links as links; the copy must hold the same signed links as the
        // bundle, not what they point to.
        fs::copy(bundle, inPlace + "/" + kBundle,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::copy(Product() + "/" + kBundle + "/Contents/" + skin,
                 inPlace + "/" + kBundle + "/Contents/" + skin, fs::copy_options::recursive);
        const DownloadManagerInstaller installer(inPlace, kBundle, key_.PublicText());
        // "installed" names no archive, so this goes through the check in place. The link must be
        // refused there as well, now that its folder really holds a downloaded skin.
        const std::string inPlaceOutcome = InstallThenLaunch(installer, "installed");
        EXPECT_NE(inPlaceOutcome.find(refusal), std::string::npos)
            << c.name << ": " << inPlaceOutcome;
        EXPECT_FALSE(fs::exists(inPlace + "/arguments.out")) << c.name;
    }
}

// Unpacking sets every mode itself: the process umask, under which other threads create their
// files, stays as it was throughout, even with two installs into two product folders at once.
TEST_F(InstallerTest, InstallsAtOnceLeaveTheUmaskAlone) {
    // Many entries: many chances for a change of the umask to show.
    for (int i = 0; i < 1000; ++i) {
        std::ofstream(NewBundle() + "/Contents/Resources/f" + std::to_string(i)) << i;
    }
    // The signature from the constructor does not list the added files, so the bundle has to be
    // signed again before it is archived.
    BundleSignature::Sign(NewBundle(), key_);
    const std::string products[] = {folder_ / "build/one", folder_ / "build/two"};
    for (const auto& product : products) {
        fs::create_directories(product);
        SignedArchive().Write(product + "/" + kArchive);
    }
    const std::string probe = folder_ / "build/probe";
    // umask can only be read by setting it, so the original value is kept here and put back at the
    // end of the test.
    const mode_t original = ::umask(022);
    // The first round installs into empty product folders; the later ones replace the bundle of
    // the round before, so both ways of installing are watched.
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> running{2};
        std::string outcomes[2];
        std::vector<std::thread> installs;
        for (int i = 0; i < 2; ++i) {
            // i is captured by value, since the loop changes it while the thread runs. Each thread
            // writes only its own outcome, which is read after the join.
            installs.emplace_back([&, i] {
                outcomes[i] = InstallThenLaunch(
                    DownloadManagerInstaller(products[i], kBundle, key_.PublicText()));
                --running;
            });
        }
        // What this thread creates meanwhile must get the mode the umask gives.
        std::vector<mode_t> modes;
        while (running > 0) {
            // O_EXCL, with the unlink after it, makes every pass create a new file; opening an
            // existing one would keep its old mode and show nothing.
            const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                ADD_FAILURE() << "cannot create " << probe << ": " << std::strerror(errno);
                // Leaves only the loop, because the threads still have to be joined: destroying a
                // joinable std::thread ends the program.
                break;
            }
            struct stat info {};
            ::fstat(fd, &info);
            ::close(fd);
            ::unlink(probe.c_str());
            // 0666 without the bits of 022 is 0644. If an install set the umask to 0 for a moment,
            // a file created then would have 0666 and be recorded.
            if ((info.st_mode & 0777) != 0644) modes.push_back(info.st_mode & 0777);
        }
        for (auto& install : installs) install.join();
        EXPECT_EQ(outcomes[0], "launched") << round;
        EXPECT_EQ(outcomes[1], "launched") << round;
        EXPECT_TRUE(modes.empty()) << round << ": a file created with mode 0" << std::oct
                                   << (modes.empty() ? 0 : modes.front());
        // Setting the umask returns the value before, so this one call checks that the installs
        // left 022 behind.
        EXPECT_EQ(::umask(022), mode_t{022}) << round;
    }
    ::umask(original);
}

// Whatever modes the archive asks for, and whatever the process umask allows, nothing unpacked
// is writable by group or others or set-id: not its files, not its folders, not the folders
// it only implies.
TEST(BundleArchiveTest, NothingUnpackedIsWritableByOthers) {
    TempFolder folder;
    const std::string contents = kBundle + "/Contents/";
    TestArchive()
        .Add(Node(kBundle, AE_IFDIR, 0777))
        .Add(Node(contents, AE_IFDIR, 0777))
        .Add(File(contents + "open.txt", "open", 0666))
        .Add(File(contents + "run", "run", 06777))
        .Add(File(contents + "closed", "closed", 0))
        .Add(File(contents + "implied/deeper/file", "deep", 0666))
        .Add(Link(contents + "link", "open.txt"))
        .Add(HardLink(contents + "hard", contents + "run"))
        .Write(folder / "bundle.tar.gz");
    fs::create_directory(folder / "staging");
    // With a umask of 0 the system takes no bits away, so whatever is missing from the modes below
    // was removed by the extraction itself.
    const mode_t original = ::umask(0);
    BundleArchive::Extract(folder / "bundle.tar.gz", folder / "staging", kBundle, {});
    ::umask(original);
    // Set-id bits and writing by group and others are dropped: 06777 becomes 0755 and 0666 becomes
    // 0644. A mode of 0 becomes 0600, so the owner can still read the file. The "implied" folders
    // have no entry of their own and get 0755; "hard" shares the mode of "run".
    const std::map<std::string, mode_t> expected = {
        {"", 0755},
        {"Contents", 0755},
        {"Contents/open.txt", 0644},
        {"Contents/run", 0755},
        {"Contents/closed", 0600},
        {"Contents/implied", 0755},
        {"Contents/implied/deeper", 0755},
        {"Contents/implied/deeper/file", 0644},
        {"Contents/hard", 0755},
    };
    std::map<std::string, mode_t> modes;
    const fs::path bundle = folder / ("staging/" + kBundle);
    for (auto it = fs::recursive_directory_iterator(bundle); it != fs::end(it); ++it) {
        struct stat info {};
        // lstat, so that the link is seen as a link and left out; following it would list the mode
        // of open.txt under the link's name.
        ASSERT_EQ(::lstat(it->path().c_str(), &info), 0) << it->path();
        if (!S_ISLNK(info.st_mode)) {
            modes[fs::relative(it->path(), bundle).string()] = info.st_mode & 07777;
        }
    }
    // The iterator does not return the folder it starts from, so the bundle itself is added under
    // an empty path.
    struct stat info {};
    ASSERT_EQ(::lstat(bundle.c_str(), &info), 0);
    modes[""] = info.st_mode & 07777;
    for (const auto& [path, mode] : expected) {
        // Reading with [] adds a path that was not unpacked with mode 0, which no expected mode
        // equals, so it fails here. The size check after the loop is for paths that nobody
        // expected.
        EXPECT_EQ(modes[path], mode) << path << ": 0" << std::oct << modes[path];
    }
    EXPECT_EQ(modes.size(), expected.size());
    EXPECT_EQ(fs::read_symlink(bundle / "Contents/link"), "open.txt");
    EXPECT_EQ(folder.Read("staging/" + contents + "hard"), "run");
}

// The launched program gets exactly the arguments built, however hostile, in a session of its
// own.
TEST_F(InstallerTest, LaunchHandsOverHostileArgumentsExactly) {
    SignedArchive().Write(Product() + "/" + kArchive);
    const InstalledBundle installed = Installer().Install(kArchive, kSkinId);

    UpdaterParams params("Arkwell/Meridot Update/Zep");
    params.manifestHost = "manifests.example.test";
    params.partnerId = kHostile[0];
    // A list by language, from which "en" must pick kHostile[1] with its shell characters intact;
    // skinId is resolved the same way.
    params.name = "en=" + kHostile[1] + ";de=" + kHostile[2];
    params.folder = kHostile[3];
    params.packageId = kHostile[4];
    params.skinId = "en=" + kSkinId;
    params.packageTag = kHostile[5];
    params.initialLanguage = "en";
    params.languages = {{"en", "English"}, {"de", "Deutsch"}};
    params.logMask = 7;
    // The last argument is joined to the skin as "skin-en/-dash", so its leading dash cannot be
    // taken for an option.
    const DownloadManagerCommandLine commandLine(params, "en", kHostile[6]);
    const std::vector<std::string> expected = {"-host",    "manifests.example.test",
                                               "-id",      kHostile[0],
                                               "-package", kHostile[4],
                                               "-name",    kHostile[1],
                                               "-folder",  kHostile[3],
                                               "-locale",  "en",
                                               "-version", kHostile[5],
                                               "-skin",    kSkinId + "/" + kHostile[6],
                                               "-log",     "7"};
    ASSERT_EQ(commandLine.Arguments(), expected);
    // The text form is quoted for a shell: each value stands in single quotes, and a quote inside
    // closes them, adds an escaped one and opens them again, as '\''. The launch below uses
    // Arguments() instead, where nothing is quoted.
    EXPECT_EQ(commandLine.Text(),
              " -host 'manifests.example.test' -id 'quote\" and '\\''single'\\''' -package "
              "'new\nline' -name '$(touch pwned)' -folder 'with space' -locale 'en' -version "
              "'semi;colon && touch pwned' -skin 'skin-en/-dash' -log 7");

    posix::SimpleProcessImpl process(installed.executablePath);
    // With false, Launch does not wait for the program to end, so the test has to poll for the
    // file it writes.
    ASSERT_TRUE(process.Launch(false, commandLine.Arguments()));
    const std::string out = Product() + "/arguments.out";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(out));
    // The NUL is added as a character, since one inside the literal would end the string there.
    // The writer records that it leads its session, then each argument followed by a NUL, so
    // spaces and line breaks cannot blur where one ends.
    std::string record = std::string("session-leader") + '\0';
    for (const auto& argument : expected) record += argument + '\0';
    EXPECT_EQ(folder_.Read("product/arguments.out"), record);
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(SimpleProcessTest, ReportsWhatCannotStartAndTheExitStatus) {
    TempFolder folder;
    folder.Write("garbage", "not a program");
    fs::permissions(folder / "garbage", fs::perms(0755));
    folder.Write("plain", "#!/bin/sh\nexit 0\n");
    fs::permissions(folder / "plain", fs::perms(0644));
    // Four ways not to start: no such file, an executable file in no known format, a proper script
    // without execute permission, and a folder. Even without waiting for the program, Launch must
    // report each of them.
    for (const std::string& path :
         {folder / "missing", folder / "garbage", folder / "plain", folder.Path()}) {
        EXPECT_FALSE(posix::SimpleProcessImpl(path).Launch(false, {})) << path;
    }
    EXPECT_TRUE(posix::SimpleProcessImpl("/bin/true").Launch(true, {}));
    // The program starts but exits with 1, and with true that counts as a failure too.
    EXPECT_FALSE(posix::SimpleProcessImpl("/bin/false").Launch(true, {}));
    EXPECT_TRUE(posix::SimpleProcessImpl("/bin/sh").Launch(true, {"-c", "exit 0"}));
}

TEST(DownloadManagerCommandLineTest, OnlyThePartsThatSaySomething) {
    UpdaterParams params("Arkwell/Meridot Update/Zep");
    params.name = "Zep";
    params.folder = "Zep Games";
    params.packageId = "pkg";
    params.skinId = "skin";
    const DownloadManagerCommandLine line(params, "en", "run.bin");
    // Parts without a value are left out together with their option, so no -host, -id, -version or
    // -log appears. The language passed in does not bring in -locale by itself, and a name without
    // "en=" is taken as it is.
    EXPECT_EQ(line.Text(), " -package 'pkg' -name 'Zep' -folder 'Zep Games' -skin 'skin/run.bin'");
    EXPECT_EQ(line.Arguments(),
              (std::vector<std::string>{"-package", "pkg", "-name", "Zep", "-folder", "Zep Games",
                                        "-skin", "skin/run.bin"}));
    // Without the last part the whole -skin option goes, although skinId is set.
    EXPECT_EQ(DownloadManagerCommandLine(params, "en", "").Text(),
              " -package 'pkg' -name 'Zep' -folder 'Zep Games'");
}

}  // namespace
}  // namespace pmx::updater
