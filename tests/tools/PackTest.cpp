#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/manifest/FileManifest.h"
#include "engine/manifest/ManifestPtreeReader.h"
#include "engine/manifest/StandardGeolocationManifest.h"
#include "engine/manifest/StandardNodeListManifest.h"
#include "engine/manifest/StandardPackageManifest.h"
#include "engine/trust/ReleaseDocument.h"
#include "engine/trust/Sha256.h"
#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustedKeys.h"
#include "engine/trust/UtcTime.h"
#include "tests/file/FileTestSupport.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/pack/PackException.h"
#include "tools/pack/Packer.h"

namespace pmx::tools {
namespace {

using file::test::TempFolder;
using test::Crc;
namespace pt = boost::property_tree;

constexpr uint64_t kChunk = 1000;
const std::string kCafe = "caf\xC3\xA9";  // a name with a non-ASCII letter

std::string Bytes(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

PackOptions Options(const TempFolder& folder) { return test::SamplePackOptions(folder, kChunk); }

void Sign(PackOptions& options, const std::string& keyFile) {
    options.signingKeyFile = keyFile;
    options.releaseNumber = 1;
    options.expires = std::chrono::system_clock::now() + std::chrono::hours(1);
}

template <typename Manifest>
std::shared_ptr<Manifest> ReadBack(const std::string& path, bool json = false) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    pt::ptree tree;
    if (json) {
        ManifestPtreeReader::ReadJson(in, tree);
    } else {
        ManifestPtreeReader::ReadXml(in, tree);
    }
    auto manifest = std::make_shared<Manifest>();
    manifest->Read(tree);
    return manifest;
}

// Runs the packer and returns its failure message, or "" when it succeeded.
std::string PackError(const PackOptions& options, std::string* warnings = nullptr) {
    std::ostringstream out;
    std::string error;
    try {
        Packer::Pack(options, out);
    } catch (const PackException& e) {
        error = e.what();
    }
    if (warnings) *warnings = out.str();
    return error;
}

TEST(PackTest, EngineReadsBackWhatWasPacked) {
    TempFolder folder;
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"empty", ""},
        {"one", Bytes(1, 1)},
        {"nested/deeper/below-chunk", Bytes(kChunk - 1, 2)},
        {"nested/exact-chunk", Bytes(kChunk, 3)},
        {"nested/above-chunk", Bytes(kChunk + 1, 4)},
        {"with space/" + kCafe + " file.bin", Bytes(3 * kChunk + 7, 5)},
    };
    for (const auto& [path, bytes] : sources) folder.Write("src/" + path, bytes);
    PackOptions options = Options(folder);
    options.runPath = "one";
    options.policy = "Blacklist";
    options.countryCodes = {"FR"};
    options.geolocationCountry = "DE";
    options.nodes[1].scheme = "https";
    ASSERT_EQ(PackError(options), "");

    const auto package = ReadBack<StandardPackageManifest>(folder / "out/manifests/pkg/2.1.xml");
    EXPECT_EQ(package->Id(), "pkg");
    EXPECT_EQ(package->PartnerId(), "partner");
    EXPECT_EQ(package->VersionId(), "2.1");
    ASSERT_NE(package->RunFile(), nullptr);
    EXPECT_EQ(package->RunFile()->Path(), "one");
    EXPECT_TRUE(package->AllowsCountry("DE"));
    EXPECT_FALSE(package->AllowsCountry("FR"));
    ASSERT_EQ(package->Files().size(), sources.size());
    for (const auto& [path, bytes] : sources) {
        std::shared_ptr<const FileManifest> file;
        for (const auto& f : package->Files()) {
            if (f->Path() == path) file = f;
        }
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(file->ChunkSize(), kChunk) << path;
        EXPECT_EQ(file->FileSize(), bytes.size()) << path;
        const uint64_t chunks = FileManifest::GetNumChunks(kChunk, bytes.size());
        ASSERT_EQ(file->Checksums().size(), chunks) << path;
        for (uint64_t i = 0; i < chunks; ++i) {
            const uint64_t lower = FileManifest::GetLowerBound(i, kChunk, bytes.size());
            const uint64_t upper = FileManifest::GetUpperBound(i, kChunk, bytes.size());
            EXPECT_EQ(file->Checksums()[i], Crc(bytes.substr(lower, upper - lower + 1)))
                << path << " chunk " << i;
        }
        // Served where a node with path "/packages/" is asked for it.
        EXPECT_EQ(folder.Read("out/packages/partner/pkg/2.1/" + path), bytes) << path;
    }

    std::ifstream current(folder / "out/manifests/pkg/current.xml");
    std::ifstream version(folder / "out/manifests/pkg/2.1.xml");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(current), {}),
              std::string(std::istreambuf_iterator<char>(version), {}));

    const auto nodes = ReadBack<StandardNodeListManifest>(folder / "out/nodes/partner.xml");
    ASSERT_EQ(nodes->Nodes().size(), 2u);
    EXPECT_EQ(nodes->Nodes()[0]->Host(), "127.0.0.1:8001");
    EXPECT_EQ(nodes->Nodes()[0]->Path(), "/packages/");
    EXPECT_EQ(nodes->Nodes()[0]->Weight(), 3u);
    EXPECT_EQ(nodes->Nodes()[1]->Host(), "127.0.0.1:8002");
    EXPECT_EQ(nodes->Nodes()[0]->Scheme(), "http");
    EXPECT_EQ(nodes->Nodes()[1]->Scheme(), "https");
    // A plain node names no scheme, so readers that predate schemes read the list as before.
    EXPECT_EQ(folder.Read("out/nodes/partner.xml").find("<Scheme>http<"), std::string::npos);

    const auto geo = ReadBack<StandardGeolocationManifest>(folder / "out/geo-location", true);
    EXPECT_EQ(geo->CodeAlpha2(), "DE");
    EXPECT_EQ(geo->IpAddress(), "127.0.0.1");
}

TEST(PackTest, NewVersionBecomesCurrentAndOldVersionStays) {
    TempFolder folder;
    folder.Write("src/a", "first");
    PackOptions options = Options(folder);
    options.versionId = "1";
    options.nodePath = "cdn/files";
    ASSERT_EQ(PackError(options), "");
    folder.Write("src/a", "second");
    options.versionId = "2";
    ASSERT_EQ(PackError(options), "");

    EXPECT_EQ(folder.Read("out/cdn/files/partner/pkg/1/a"), "first");
    EXPECT_EQ(folder.Read("out/cdn/files/partner/pkg/2/a"), "second");
    EXPECT_EQ(ReadBack<StandardPackageManifest>(folder / "out/manifests/pkg/1.xml")->VersionId(),
              "1");
    EXPECT_EQ(
        ReadBack<StandardPackageManifest>(folder / "out/manifests/pkg/current.xml")->VersionId(),
        "2");
    EXPECT_EQ(
        ReadBack<StandardNodeListManifest>(folder / "out/nodes/partner.xml")->Nodes()[0]->Path(),
        "/cdn/files/");
}

TEST(PackTest, RefusesBadInputAndLeavesNoVersionBehind) {
    const struct {
        const char* name;
        std::function<void(const TempFolder&, PackOptions&)> prepare;
        const char* error;  // a part of the one-line message
    } cases[] = {
        {"link out of the folder",
         [](const TempFolder& f, PackOptions&) {
             f.Write("secret", "outside");
             std::filesystem::create_symlink(f / "secret", f / "src/link");
         },
         "symbolic link not packed: '"},
        {"link inside the folder",
         [](const TempFolder& f, PackOptions&) {
             std::filesystem::create_symlink("a", f / "src/sub/link");
         },
         "/src/sub/link' (links are never followed"},
        {"link to a folder",
         [](const TempFolder& f, PackOptions&) {
             std::filesystem::create_directory_symlink(f.Path(), f / "src/up");
         },
         "symbolic link not packed"},
        {"name not UTF-8",
         [](const TempFolder& f, PackOptions&) { f.Write("src/sub/caf\xE9", "x"); },
         "name is not valid UTF-8: '"},
        {"name with a control character",
         [](const TempFolder& f, PackOptions&) { f.Write("src/a\nb", "x"); },
         "name contains a control character: '"},
        {"named pipe",
         [](const TempFolder& f, PackOptions&) {
             ASSERT_EQ(mkfifo((f / "src/pipe").c_str(), 0600), 0);
         },
         "not a regular file: '"},
        {"source missing", [](const TempFolder&, PackOptions& o) { o.source += "/missing"; },
         "is neither a folder nor a .tar.gz archive"},
        {"output inside source",
         [](const TempFolder&, PackOptions& o) { o.output = o.source + "/sub/out"; },
         "is inside SOURCE"},
        {"run file missing", [](const TempFolder&, PackOptions& o) { o.runPath = "sub/missing"; },
         "run file 'sub/missing' is not in SOURCE"},
        {"version named current",
         [](const TempFolder&, PackOptions& o) { o.versionId = "current"; },
         "version id 'current'"},
        {"package id with a slash", [](const TempFolder&, PackOptions& o) { o.packageId = "a/b"; },
         "package id 'a/b' is not usable"},
        {"partner id dot-dot", [](const TempFolder&, PackOptions& o) { o.partnerId = ".."; },
         "partner id '..'"},
        {"node path escaping the output",
         [](const TempFolder&, PackOptions& o) { o.nodePath = "/../x/"; }, "'.' or '..'"},
        {"no node", [](const TempFolder&, PackOptions& o) { o.nodes.clear(); }, "no download node"},
        {"version exists",
         [](const TempFolder& f, PackOptions&) { f.Write("out/packages/partner/pkg/2.1/old", ""); },
         "version '2.1' of package 'pkg' already exists"},
        {"signing key missing",
         [](const TempFolder& f, PackOptions& o) { Sign(o, f / "missing.pem"); },
         "/missing.pem: No such file or directory"},
        {"signing key file without a key",
         [](const TempFolder& f, PackOptions& o) {
             f.Write("key.pem", "not a key");
             Sign(o, f / "key.pem");
         },
         "no private key in "},
        {"release expired already",
         [](const TempFolder& f, PackOptions& o) {
             SignerKey::Generate().WritePrivate(f / "key.pem");
             Sign(o, f / "key.pem");
             o.expires = *UtcTime::Parse("2020-01-01");
         },
         "the release would expire on 2020-01-01T00:00:00Z, which is not in the future"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.Write("src/a", "bytes");
        folder.Write("src/sub/a", "more bytes");
        PackOptions options = Options(folder);
        c.prepare(folder, options);
        const std::string error = PackError(options);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(std::filesystem::exists(folder / "out/manifests")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder / "out/packages/partner/pkg/2.1.partial"))
            << c.name;
    }
}

TEST(PackTest, SignedReleaseDescribesTheServedBytesAndUnsignedWritesNone) {
    TempFolder folder;
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"empty", ""},
        {"nested/exact-chunk", Bytes(kChunk, 3)},
        {kCafe + " file.bin", Bytes(2 * kChunk + 7, 5)},
    };
    for (const auto& [path, bytes] : sources) folder.Write("src/" + path, bytes);
    const SignerKey key = SignerKey::Generate();
    key.WritePrivate(folder / "signer.pem");
    PackOptions options = Options(folder);
    Sign(options, folder / "signer.pem");
    options.releaseNumber = 7;
    ASSERT_EQ(PackError(options), "");

    const std::string release = folder.Read("out/manifests/pkg/2.1.release");
    EXPECT_EQ(folder.Read("out/manifests/pkg/current.release"), release);
    const ReleaseDocument::Expectations expected{"partner", "pkg", "2.1",
                                                 std::chrono::system_clock::now(), 7};
    const ReleaseDocument document =
        ReleaseDocument::Verify(release, TrustedKeys::Parse(key.PublicText()), expected);
    EXPECT_NO_THROW(document.CheckManifest(folder.Read("out/manifests/pkg/2.1.xml")));
    EXPECT_EQ(document.Signed().releaseNumber, 7u);
    // Whole seconds are signed.
    EXPECT_EQ(document.Signed().expires, std::chrono::floor<std::chrono::seconds>(options.expires));
    EXPECT_EQ(document.Signed().chunkSize, kChunk);
    EXPECT_EQ(document.Signed().files.size(), sources.size());
    for (const auto& [path, bytes] : sources) {
        const std::string served = folder.Read("out/packages/partner/pkg/2.1/" + path);
        const uint64_t chunks = FileManifest::GetNumChunks(kChunk, served.size());
        for (uint64_t i = 0; i < chunks; ++i) {
            const std::string* digest = document.ChunkSha256(path, i);
            ASSERT_NE(digest, nullptr) << path << " chunk " << i;
            EXPECT_EQ(*digest, Sha256::Hex(served.substr(i * kChunk, kChunk)))
                << path << " chunk " << i;
        }
        EXPECT_EQ(document.ChunkSha256(path, chunks), nullptr) << path;
    }

    // Unsigned, the next version gets no document, and the old current one goes: it would name
    // a version that is no longer current.
    options.versionId = "2.2";
    options.signingKeyFile.clear();
    ASSERT_EQ(PackError(options), "");
    EXPECT_EQ(folder.Read("out/manifests/pkg/2.1.release"), release);
    EXPECT_FALSE(std::filesystem::exists(folder / "out/manifests/pkg/2.2.release"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out/manifests/pkg/current.release"));
    const auto current =
        ReadBack<StandardPackageManifest>(folder / "out/manifests/pkg/current.xml");
    EXPECT_EQ(current->VersionId(), "2.2");

    options.output = folder / "plain";
    ASSERT_EQ(PackError(options), "");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "plain")) {
        EXPECT_NE(entry.path().extension(), ".release") << entry.path();
    }
}

TEST(PackTest, SkipsLinksWhenAskedAndSaysWhich) {
    TempFolder folder;
    folder.Write("src/a", "bytes");
    folder.Write("secret", "outside");
    std::filesystem::create_symlink(folder / "secret", folder / "src/link");
    PackOptions options = Options(folder);
    options.skipSymlinks = true;
    std::string warnings;
    ASSERT_EQ(PackError(options, &warnings), "");
    EXPECT_EQ(warnings, "skipping symbolic link '" + (folder / "src/link") + "'\n");
    const auto package = ReadBack<StandardPackageManifest>(folder / "out/manifests/pkg/2.1.xml");
    ASSERT_EQ(package->Files().size(), 1u);
    EXPECT_EQ(package->Files()[0]->Path(), "a");
    EXPECT_FALSE(std::filesystem::exists(folder / "out/packages/partner/pkg/2.1/link"));
}

TEST(PackTest, QuotesUnprintableNames) {
    EXPECT_EQ(PackException::Quote("a b/" + kCafe), "'a b/" + kCafe + "'");
    EXPECT_EQ(PackException::Quote("caf\xE9\tx"), "'caf\\xE9\\x09x'");
    EXPECT_EQ(PackException::Quote(kCafe + "\xFF"), "'caf\\xC3\\xA9\\xFF'");
}

}  // namespace
}  // namespace pmx::tools
