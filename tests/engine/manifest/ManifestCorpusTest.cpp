// Every stored hostile or sample document goes through the readers on each test run: the fuzz
// seeds (fuzz/corpus) and the inputs the fuzzers once found faults with (regression/). A file
// named accept-* must read, reject-* must fail with ManifestParseException; any other file may
// do either, but nothing else may happen.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/ManifestPtreeReader.h"
#include "engine/manifest/StandardFileManifest.h"
#include "engine/manifest/StandardGeolocationManifest.h"
#include "engine/manifest/StandardNodeListManifest.h"
#include "engine/manifest/StandardPackageManifest.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

// Collects the files of one kind from both roots. A root without a directory for the kind is
// skipped, since a kind need not have entries in both. The iteration order of a directory is
// unspecified, so sorting keeps runs comparable.
std::vector<fs::path> Inputs(const std::string& kind) {
    std::vector<fs::path> files;
    for (const char* root : {PMX_FUZZ_CORPUS_DIR, PMX_MANIFEST_REGRESSION_DIR}) {
        const fs::path dir = fs::path(root) / kind;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Contents(const fs::path& file) {
    // Binary mode and stream buffer iterators keep every byte, including blanks and line ends,
    // because the inputs depend on exact bytes.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CheckInputs(const std::string& kind, const std::function<void(std::stringstream&)>& read) {
    const auto files = Inputs(kind);
    // Without this check a wrong directory would pass as a run over zero files.
    ASSERT_FALSE(files.empty()) << kind;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        std::stringstream in(Contents(file));
        bool accepted = true;
        try {
            read(in);
        } catch (const ManifestParseException&) {
            accepted = false;
        }
        // rfind with position 0 can match only at the start of the name, so it is a prefix test.
        if (name.rfind("accept-", 0) == 0) {
            EXPECT_TRUE(accepted) << file;
        } else if (name.rfind("reject-", 0) == 0) {
            EXPECT_FALSE(accepted) << file;
        }
    }
}

TEST(ManifestCorpusTest, PackageDocuments) {
    CheckInputs("package_xml", [](std::stringstream& in) {
        pt::ptree tree;
        ManifestPtreeReader::ReadXml(in, tree);
        StandardPackageManifest package;
        package.Read(tree);
        // These rules hold for any document that Read lets through, so they are also checked for
        // files without a prefix. Code that uses a package may then rely on contained paths and
        // one checksum per chunk.
        for (const auto& file : package.Files()) {
            EXPECT_TRUE(StandardFileManifest::IsContainedPath(file->Path())) << file->Path();
            EXPECT_EQ(file->Checksums().size(),
                      FileManifest::GetNumChunks(file->ChunkSize(), file->FileSize()));
        }
    });
}

TEST(ManifestCorpusTest, NodeLists) {
    CheckInputs("node_list_xml", [](std::stringstream& in) {
        pt::ptree tree;
        ManifestPtreeReader::ReadXml(in, tree);
        StandardNodeListManifest list;
        list.Read(tree);
        for (const auto& node : list.Nodes()) EXPECT_GT(node->Weight(), 0u);
    });
}

TEST(ManifestCorpusTest, GeolocationAnswers) {
    CheckInputs("geolocation_json", [](std::stringstream& in) {
        pt::ptree tree;
        ManifestPtreeReader::ReadJson(in, tree);
        StandardGeolocationManifest geolocation;
        geolocation.Read(tree);
    });
}

// Counts nested elements, with 0 for an empty tree. Boost stores attributes and comments as child
// nodes with special keys, and those are no nesting: for <a><b x="1"/></a> the result is 2, not 3.
size_t TreeDepth(const pt::ptree& tree) {
    size_t depth = 0;
    for (const auto& [key, child] : tree) {
        if (key != "<xmlattr>" && key != "<xmlcomment>")
            depth = std::max(depth, 1 + TreeDepth(child));
    }
    return depth;
}

// XmlNestingDepth works on the raw text, so it has to agree with the depth of the tree that the
// parser builds from the same text. The test calls pt::read_xml directly to get that tree from the
// parser alone; texts it refuses have no tree to compare with and are skipped.
TEST(ManifestCorpusTest, NestingGuardMatchesTheParser) {
    for (const auto& file : Inputs("xml_depth")) {
        const std::string text = Contents(file);
        std::istringstream in(text);
        pt::ptree tree;
        try {
            pt::read_xml(in, tree);
        } catch (const pt::xml_parser_error&) {
            continue;
        }
        EXPECT_EQ(ManifestPtreeReader::XmlNestingDepth(text), TreeDepth(tree)) << file;
    }
}

}  // namespace
}  // namespace pmx
