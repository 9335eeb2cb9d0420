/*
 * Fills a property tree with the manifest of one version, combining the options with the records
 * of the packed files. The files appear in the order of the vector, and they all carry the same
 * chunk size.
 */
#include "tools/pack/PackageDocument.h"

#include <cstdio>

#include <boost/property_tree/ptree.hpp>

namespace pmx::tools {
namespace {

namespace pt = boost::property_tree;

// Joins eight lowercase hex digits per chunk without a separator, so chunk n starts at character 8
// * n. The zero padding keeps that true: 0x1a2b becomes 00001a2b. A file without chunks gives an
// empty text.
std::string ChecksumText(const std::vector<uint32_t>& checksums) {
    std::string text;
    text.reserve(checksums.size() * 8);
    for (const uint32_t crc : checksums) {
        char block[9];
        std::snprintf(block, sizeof block, "%08x", static_cast<unsigned>(crc));
        text += block;
    }
    return text;
}

}  // namespace

PackageDocument::PackageDocument(const PackOptions& options, const std::vector<PackedFile>& files)
    : options_(options), files_(files) {}

// Keys are fixed names without dots, so the path-splitting add() appends them as they are.
void PackageDocument::Write(pt::ptree& tree) const {
    // add_child returns a reference to the child inside `tree`, so later additions land in place.
    pt::ptree& package = tree.add_child("package", pt::ptree());
    package.add("id", options_.packageId);
    package.add("name", options_.name.empty() ? options_.packageId : options_.name);
    package.add("partnerId", options_.partnerId);
    package.add("versionId", options_.versionId);
    package.add("run", options_.runPath);
    package.add("isActive", "true");
    pt::ptree& version = package.add_child("version", pt::ptree());
    version.add("id", options_.versionId);
    version.add("run", options_.runPath);
    version.add("policy", options_.policy);
    // Without codes the element is left out altogether, not written empty.
    if (!options_.countryCodes.empty()) {
        pt::ptree& codes = version.add_child("countryCodes", pt::ptree());
        for (const auto& code : options_.countryCodes) codes.add("countryCode", code);
    }
    pt::ptree& files = package.add_child("files", pt::ptree());
    for (const PackedFile& file : files_) {
        pt::ptree& entry = files.add_child("file", pt::ptree());
        entry.add("path", file.path);
        entry.add("chunksize", options_.chunkSize);
        entry.add("size", file.size);
        entry.add("checksums", ChecksumText(file.checksums));
    }
}

}  // namespace pmx::tools
