// Package manifests as they arrive from the network: every input either reads into a package
// that keeps the promises the transfer relies on, or fails with ManifestParseException. Any
// other exception escapes and crashes the run.
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/ManifestPtreeReader.h"
#include "engine/manifest/StandardFileManifest.h"
#include "engine/manifest/StandardPackageManifest.h"

using namespace pmx;

namespace {

// Runs the input through the XML reader and the package manifest, and ends quietly if either
// refuses it. What was read is then checked from the outside in: package-wide fields, each file's
// path and chunk layout through CheckFile, the running size total, and last the sequential files
// and the version. CheckFile takes chunk counts and bounds from FileManifest, so checksums, chunk
// size and file size have to agree with one another.
void CheckFile(const FileManifest& file) {
    PMX_FUZZ_CHECK(StandardFileManifest::IsContainedPath(file.Path()));
    PMX_FUZZ_CHECK(file.ChunkSize() > 0);
    const uint64_t count = FileManifest::GetNumChunks(file.ChunkSize(), file.FileSize());
    PMX_FUZZ_CHECK(file.Checksums().size() == count);
    // With no chunks there is no last one to ask about: count - 1 would wrap to the largest
    // uint64_t.
    if (count == 0) return;
    // The chunks tile the file exactly.
    PMX_FUZZ_CHECK(FileManifest::GetLowerBound(0, file.ChunkSize(), file.FileSize()) == 0);
    // Bounds are inclusive, so the last chunk of a 10-byte file must end at 9.
    PMX_FUZZ_CHECK(FileManifest::GetUpperBound(count - 1, file.ChunkSize(), file.FileSize()) ==
                   file.FileSize() - 1);
    // One index past the last chunk must give an empty range, seen as a lower bound above the
    // upper one.
    PMX_FUZZ_CHECK(FileManifest::GetLowerBound(count, file.ChunkSize(), file.FileSize()) >
                   FileManifest::GetUpperBound(count, file.ChunkSize(), file.FileSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
    StandardPackageManifest package;
    try {
        boost::property_tree::ptree tree;
        ManifestPtreeReader::ReadXml(in, tree);
        package.Read(tree);
    } catch (const ManifestParseException&) {
        return 0;
    }
    PMX_FUZZ_CHECK(!package.Id().empty() && !package.Name().empty());
    PMX_FUZZ_CHECK(!package.PartnerId().empty() && !package.VersionId().empty());
    PMX_FUZZ_CHECK(package.SequentialFiles().size() + package.ParallelFiles().size() ==
                   package.Files().size());
    PMX_FUZZ_CHECK(package.RunPath().empty() == (package.RunFile() == nullptr));
    uint64_t total = 0;
    for (const auto& file : package.Files()) {
        CheckFile(*file);
        // Tested before the addition, because an unsigned sum would wrap silently and could then
        // match an equally wrapped TotalFileSize().
        PMX_FUZZ_CHECK(file->FileSize() <= std::numeric_limits<uint64_t>::max() - total);
        total += file->FileSize();
    }
    PMX_FUZZ_CHECK(package.TotalFileSize() == total);
    for (const auto& file : package.SequentialFiles())
        PMX_FUZZ_CHECK(file->Path() == package.RunPath());
    if (const auto* version = package.Version()) {
        PMX_FUZZ_CHECK(version->Id() == package.VersionId());
        for (const auto& code : version->CountryCodes()) PMX_FUZZ_CHECK(code.size() == 2);
    }
    package.AllowsCountry("US");
    return 0;
}
