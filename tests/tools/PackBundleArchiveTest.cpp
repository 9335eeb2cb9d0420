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

namespace pmx::tools {
namespace {

namespace fs = std::filesystem;
using file::test::TempFolder;
using updater::test::File;
using updater::test::Link;
using updater::test::Node;
using updater::test::TestArchive;

const std::string kBundle = "Meridot Update.app";

// Made as "tar -C folder ." makes it: with a "./" entry and "./" in front of every name.
TestArchive BundleArchive() {
    return TestArchive()
        .Add(Node("./", AE_IFDIR))
        .Add(Node("./" + kBundle, AE_IFDIR))
        .Add(Node(kBundle + "/Contents", AE_IFDIR))
        .Add(File(kBundle + "/Contents/Info.plist", "<plist/>"))
        .Add(Link(kBundle + "/Contents/Current", "Info.plist"));
}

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
    options.source = folder / "Meridot.tar.gz";
    ASSERT_EQ(PackError(options), "");

    std::ifstream in(folder / "out/manifests/pkg/2.1.xml", std::ios::binary);
    boost::property_tree::ptree tree;
    ManifestPtreeReader::ReadXml(in, tree);
    StandardPackageManifest package;
    package.Read(tree);
    ASSERT_EQ(package.Files().size(), 1u);
    EXPECT_EQ(package.Files()[0]->Path(), "Meridot.tar.gz");
    ASSERT_NE(package.RunFile(), nullptr);
    EXPECT_EQ(package.RunFile()->Path(), "Meridot.tar.gz");
    EXPECT_EQ(folder.Read("out/packages/partner/pkg/2.1/Meridot.tar.gz"),
              folder.Read("Meridot.tar.gz"));
}

TEST(PackBundleArchiveTest, ArchivesTheUpdaterWouldRefuseAreNotPublished) {
    const struct {
        const char* name;
        std::function<void(TempFolder&)> make;
        const char* error;
    } cases[] = {
        {"absolute path",
         [](auto& f) { BundleArchive().Add(File("/etc/evil", "x")).Write(f / "a.tar.gz"); },
         "is absolute or has '..'"},
        {"dot-dot",
         [](auto& f) {
             BundleArchive().Add(File(kBundle + "/../evil", "x")).Write(f / "a.tar.gz");
         },
         "is absolute or has '..'"},
        {"two top-level entries",
         [](auto& f) { BundleArchive().Add(File("README", "x")).Write(f / "a.tar.gz"); },
         "exactly one folder named <Name>.app"},
        {"top-level folder not a bundle",
         [](auto& f) { TestArchive().Add(Node("Meridot", AE_IFDIR)).Write(f / "a.tar.gz"); },
         "exactly one folder named <Name>.app"},
        {"top-level file",
         [](auto& f) { TestArchive().Add(File("Meridot.app", "x")).Write(f / "a.tar.gz"); },
         "not a file or folder"},
        {"link leaving the bundle",
         [](auto& f) {
             BundleArchive().Add(Link(kBundle + "/Contents/out", "/etc")).Write(f / "a.tar.gz");
         },
         "link leaving the bundle"},
        {"device",
         [](auto& f) {
             BundleArchive().Add(Node(kBundle + "/Contents/tty", AE_IFCHR)).Write(f / "a.tar.gz");
         },
         "not a file or folder"},
        {"truncated",
         [](auto& f) {
             BundleArchive()
                 .Add(File(kBundle + "/big", std::string(1 << 20, 'x')))
                 .Write(f / "a.tar.gz");
             fs::resize_file(f / "a.tar.gz", fs::file_size(f / "a.tar.gz") / 2);
         },
         "is damaged"},
        {"empty", [](auto& f) { TestArchive().Write(f / "a.tar.gz"); }, "is empty"},
        {"not an archive", [](auto& f) { f.Write("a.tar.gz", "plain text"); },
         "cannot read the archive"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        c.make(folder);
        PackOptions options = test::SamplePackOptions(folder, 1000);
        options.source = folder / "a.tar.gz";
        const std::string error = PackError(options);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(fs::exists(folder / "out/manifests")) << c.name;
    }
}

}  // namespace
}  // namespace pmx::tools
