/*
 * Builds small tar.gz archives entry by entry, some well formed and some not, and gives them to
 * the packer and to the updater's unpacking, so that the two keep agreeing on what is acceptable.
 * BundleArchive() is the good base to which many of the bad cases add one or two entries.
 * UpdaterRefusal() and PackError() turn exceptions into text, with no text for success, so
 * outcomes compare as strings. The first test unpacks the published copy again; the second walks a
 * table of bad archives and checks the message and that no manifests appeared.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/manifest/FileManifest.h"
#include "engine/manifest/ManifestPtreeReader.h"
#include "engine/manifest/StandardPackageManifest.h"
#include "tests/file/FileTestSupport.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/updater/ArchiveTestSupport.h"
#include "tools/pack/PackException.h"
#include "tools/pack/Packer.h"
#include "updater/BundleArchive.h"
#include "updater/InstallException.h"

namespace pmx::tools {
namespace {

namespace fs = std::filesystem;
using file::test::TempFolder;
using updater::test::File;
using updater::test::HardLink;
using updater::test::Link;
using updater::test::Node;
using updater::test::TestArchive;
using updater::test::UstarEntry;
using updater::test::WriteTarGz;

// The updater is told to expect this folder name. Its 18 characters are counted in the length of
// the pax record further down, so renaming it means recounting that record.
const std::string kBundle = "Meridot Update.app";

// Made as "tar -C folder ." makes it: with a "./" entry and "./" in front of every name; with
// what the updater allows though it looks odd: a folder named again, a hard link to a file.
TestArchive BundleArchive() {
    // Seven entries with 8 bytes of file data, figures the cap cases below rely on: a cap of 4
    // entries refuses this archive as it stands, while 1000 bytes leave room for it. The hard link
    // has to follow Info.plist, since a link to an entry not yet unpacked is refused. Its target
    // has "./" in front while the file's own entry has not; both must count as the same path.
    return TestArchive()
        .Add(Node("./", AE_IFDIR))
        .Add(Node("./" + kBundle, AE_IFDIR))
        .Add(Node(kBundle + "/Contents", AE_IFDIR))
        .Add(File(kBundle + "/Contents/Info.plist", "<plist/>"))
        .Add(Link(kBundle + "/Contents/Current", "Info.plist"))
        .Add(Node("./" + kBundle + "/Contents", AE_IFDIR))
        .Add(HardLink(kBundle + "/Contents/Copy.plist", "./" + kBundle + "/Contents/Info.plist"));
}

// How the updater's unpacking ends for `archive`: empty when it unpacks, else its refusal.
std::string UpdaterRefusal(const std::string& archive, const std::string& folder,
                           const updater::BundleArchive::Limits& limits = {}) {
    // Makes the last folder level alone, so the parent must exist already.
    fs::create_directory(folder);
    try {
        updater::BundleArchive::Extract(archive, folder, kBundle, limits);
        return "";
    } catch (const updater::InstallException& e) {
        return e.what();
    }
}

// Follows the same convention for the packer. Warnings go to a local stream and are dropped; an
// exception of another type is not caught and fails the test.
std::string PackError(const PackOptions& options) {
    std::ostringstream warnings;
    try {
        Packer::Pack(options, warnings);
        return "";
    } catch (const PackException& e) {
        return e.what();
    }
}

TEST(PackBundleArchiveTest, ArchiveIsPublishedAsTheOneFileThatRuns) {
    TempFolder folder;
    BundleArchive().Write(folder / "Meridot.tar.gz");
    PackOptions options = test::SamplePackOptions(folder, 1000);
    // Replaces the sample source folder with the archive file itself; the ids, version and output
    // folder in the paths below stay those of the sample options.
    options.source = folder / "Meridot.tar.gz";
    ASSERT_EQ(PackError(options), "");

    std::ifstream in(folder / "out/manifests/pkg/2.1.xml", std::ios::binary);
    boost::property_tree::ptree tree;
    ManifestPtreeReader::ReadXml(in, tree);
    StandardPackageManifest package;
    package.Read(tree);
    // Asserted, not just expected, because the next line indexes the first file.
    ASSERT_EQ(package.Files().size(), 1u);
    EXPECT_EQ(package.Files()[0]->Path(), "Meridot.tar.gz");
    ASSERT_NE(package.RunFile(), nullptr);
    EXPECT_EQ(package.RunFile()->Path(), "Meridot.tar.gz");
    EXPECT_EQ(folder.Read("out/packages/partner/pkg/2.1/Meridot.tar.gz"),
              folder.Read("Meridot.tar.gz"));

    // What was published, the updater unpacks.
    ASSERT_EQ(
        UpdaterRefusal(folder / "out/packages/partner/pkg/2.1/Meridot.tar.gz", folder / "unpacked"),
        "");
    // Copy.plist was stored as a hard link without data of its own, so finding the text there
    // shows that the link was made.
    EXPECT_EQ(folder.Read("unpacked/" + kBundle + "/Contents/Copy.plist"), "<plist/>");
    // Reads the stored target without following the link, so a copied file in its place would fail
    // here.
    EXPECT_EQ(fs::read_symlink(folder / ("unpacked/" + kBundle + "/Contents/Current")),
              "Info.plist");
}

TEST(PackBundleArchiveTest, ArchivesTheUpdaterWouldRefuseAreNotPublished) {
    const struct {
        const char* name;
        std::function<void(TempFolder&)> make;
        // Looked for anywhere in the packer's message, so a row can give just the telling part.
        const char* error;
        // Set: the updater refuses the archive too, and pmx-pack repeats its words.
        bool updaterWords = false;
        // Handed to both the packer and the updater: first the unpacked bytes, then the number of
        // entries. Rows that leave it out use the defaults.
        updater::BundleArchive::Limits limits = {};
    } cases[] = {
        {"absolute path",
         [](auto& f) { BundleArchive().Add(File("/etc/evil", "x")).Write(f / "a.tar.gz"); },
         "absolute path or '..': /etc/evil", true},
        {"dot-dot",
         [](auto& f) {
             // The path starts inside the bundle and climbs out of it, so checking its first
             // component would not be enough.
             BundleArchive().Add(File(kBundle + "/../evil", "x")).Write(f / "a.tar.gz");
         },
         "absolute path or '..'", true},
        {"two top-level entries",
         [](auto& f) { BundleArchive().Add(File("README", "x")).Write(f / "a.tar.gz"); },
         "entry outside the bundle", true},
        {"top-level folder not a bundle",
         [](auto& f) { TestArchive().Add(Node("Meridot", AE_IFDIR)).Write(f / "a.tar.gz"); },
         "exactly one folder named <Name>.app"},
        {"top-level file",
         [](auto& f) { TestArchive().Add(File("Meridot.app", "x")).Write(f / "a.tar.gz"); },
         "the bundle is not a folder: Meridot.app"},
        {"link leaving the bundle",
         [](auto& f) {
             BundleArchive().Add(Link(kBundle + "/Contents/out", "/etc")).Write(f / "a.tar.gz");
         },
         "symbolic link leaving the bundle", true},
        {"device",
         [](auto& f) {
             BundleArchive().Add(Node(kBundle + "/Contents/tty", AE_IFCHR)).Write(f / "a.tar.gz");
         },
         "neither file, folder nor link", true},
        {"file named twice",
         [](auto& f) {
             BundleArchive().Add(File(kBundle + "/Contents/Info.plist", "x")).Write(f / "a.tar.gz");
         },
         "entry named twice", true},
        {"file named again as a folder",
         [](auto& f) {
             // Naming a folder twice is fine, as the base archive does with Contents; here the
             // first entry of that name was a file, so the repeat is refused.
             BundleArchive()
                 .Add(Node(kBundle + "/Contents/Info.plist", AE_IFDIR))
                 .Write(f / "a.tar.gz");
         },
         "entry named twice", true},
        {"hard link to a link",
         [](auto& f) {
             // Current was unpacked before, but as a symbolic link; a hard link needs a regular
             // file as its target.
             BundleArchive()
                 .Add(HardLink(kBundle + "/Contents/h", kBundle + "/Contents/Current"))
                 .Write(f / "a.tar.gz");
         },
         "hard link to something not unpacked before", true},
        {"hard link to a later entry",
         [](auto& f) {
             // The target is in the archive but comes one entry too late, so the order alone
             // causes the refusal.
             BundleArchive()
                 .Add(HardLink(kBundle + "/Contents/h", kBundle + "/Contents/later"))
                 .Add(File(kBundle + "/Contents/later", "x"))
                 .Write(f / "a.tar.gz");
         },
         "hard link to something not unpacked before", true},
        {"hard link to a folder",
         [](auto& f) {
             BundleArchive()
                 .Add(HardLink(kBundle + "/Contents/h", kBundle + "/Contents"))
                 .Write(f / "a.tar.gz");
         },
         "hard link to something not unpacked before", true},
        {"file below a link",
         [](auto& f) {
             // The link points to its own folder and so stays in the bundle; it is the file
             // written through it that is refused.
             BundleArchive()
                 .Add(Link(kBundle + "/Contents/in", "."))
                 .Add(File(kBundle + "/Contents/in/evil", "x"))
                 .Write(f / "a.tar.gz");
         },
         "through a symbolic link or a file", true},
        {"file below a file",
         [](auto& f) {
             BundleArchive()
                 .Add(File(kBundle + "/Contents/Info.plist/x", "x"))
                 .Write(f / "a.tar.gz");
         },
         "through a symbolic link or a file", true},
        {"link where a folder was made",
         [](auto& f) {
             // No entry names `dir`; it exists because dir/a needed a parent. The refusal is
             // therefore the system's "File exists" and not "entry named twice".
             BundleArchive()
                 .Add(File(kBundle + "/Contents/dir/a", "x"))
                 .Add(Link(kBundle + "/Contents/dir", "."))
                 .Write(f / "a.tar.gz");
         },
         "File exists", true},
        {"file over the byte cap",
         [](auto& f) {
             // One byte over the cap on its own, before the 8 bytes of Info.plist are added.
             BundleArchive()
                 .Add(File(kBundle + "/big", std::string(1001, 'x')))
                 .Write(f / "a.tar.gz");
         },
         "more than 1000 bytes unpacked",
         true,
         {1000, 100}},
        {"files over the byte cap together",
         [](auto& f) {
             // Each file fits under 1000 bytes, but 600 + 600 is 1200: the cap has to be kept as a
             // running total over entries.
             BundleArchive()
                 .Add(File(kBundle + "/a", std::string(600, 'x')))
                 .Add(File(kBundle + "/b", std::string(600, 'x')))
                 .Write(f / "a.tar.gz");
         },
         "more than 1000 bytes unpacked",
         true,
         {1000, 100}},
        {"more entries than the cap",
         [](auto& f) { BundleArchive().Write(f / "a.tar.gz"); },
         "more than 4 entries",
         true,
         {1000, 4}},
        {"truncated",
         [](auto& f) {
             BundleArchive()
                 .Add(File(kBundle + "/big", std::string(1 << 20, 'x')))
                 .Write(f / "a.tar.gz");
             // Cut after Write() has finished the file, so the gzip stream starts properly and
             // then ends early.
             fs::resize_file(f / "a.tar.gz", fs::file_size(f / "a.tar.gz") / 2);
         },
         "is damaged"},
        {"data carried by a hard link",
         [](auto& f) {
             // A pax attribute record makes readers take a hard link's size as data.
             const std::string record = "29 path=" + kBundle + "/b\n";
             // The record's leading 29 is its own full length: 8 for "29 path=", 18 for the bundle
             // name and 3 for "/b" and the newline. The entries are written raw, in the order
             // folder, file, pax header, hard link, because the header applies to the entry right
             // after it.
             WriteTarGz(f / "a.tar.gz",
                        UstarEntry(kBundle + "/", '5', "") +
                            UstarEntry(kBundle + "/a", '0', "abc") +
                            UstarEntry("PaxHeader/b", 'x', record) +
                            UstarEntry(kBundle + "/b", '1', "written nowhere", kBundle + "/a"));
         },
         "data in an entry that is not a file", true},
        {"empty", [](auto& f) { TestArchive().Write(f / "a.tar.gz"); }, "is empty"},
        {"not an archive", [](auto& f) { f.Write("a.tar.gz", "plain text"); },
         "cannot read the archive"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each row, so output or unpacked files of one case cannot affect the
        // next.
        TempFolder folder;
        c.make(folder);
        PackOptions options = test::SamplePackOptions(folder, 1000);
        options.source = folder / "a.tar.gz";
        options.archiveLimits = c.limits;
        const std::string error = PackError(options);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        // The message must stay on one line and, as checked next, name the archive.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(options.source), std::string::npos) << c.name << ": " << error;
        // Refusal has to come before the manifests are written; otherwise clients could find a
        // release they cannot install.
        EXPECT_FALSE(fs::exists(folder / "out/manifests")) << c.name;
        if (c.updaterWords) {
            // The updater's refusal, of which pmx-pack may leave out the system's reason.
            const std::string prefix = "the updater would refuse the archive " +
                                       PackException::Quote(options.source) + " at entry '";
            // Asserted because the cut below counts on this prefix. Searching from its end skips
            // quotes in the archive's own path.
            ASSERT_EQ(error.rfind(prefix, 0), 0u) << c.name << ": " << error;
            // Skips the entry name and the three characters "': " after it. From "... at entry
            // 'README': entry outside the bundle" it keeps "entry outside the bundle".
            const std::string words = error.substr(error.find("': ", prefix.size()) + 3);
            const std::string refusal =
                UpdaterRefusal(options.source, folder / "unpacked", c.limits);
            // Compared as a beginning and not for equality, since the updater's text may go on
            // with the system's reason.
            EXPECT_EQ(refusal.rfind(words, 0), 0u) << c.name << ": " << refusal;
        }
    }
}

}  // namespace
}  // namespace pmx::tools
