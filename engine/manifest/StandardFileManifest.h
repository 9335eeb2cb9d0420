#pragma once

#include <string_view>

#include "engine/manifest/FileManifest.h"

namespace pmx {

// A `file` element of a package manifest: path, chunksize, size and checksums (8 hexadecimal
// digits per chunk, no separators). The path must stay inside the destination: no "..",
// no absolute path, no NUL byte.
class StandardFileManifest : public FileManifest {
public:
    StandardFileManifest() = default;
    explicit StandardFileManifest(const boost::property_tree::ptree& tree);

    void Read(const boost::property_tree::ptree& tree) override;

    const std::string& Path() const override { return path_; }
    uint64_t ChunkSize() const override { return chunkSize_; }
    uint64_t FileSize() const override { return fileSize_; }
    const std::vector<uint32_t>& Checksums() const override { return checksums_; }

    // The leading hexadecimal digits of an 8-character block (at most 8 are read), 0 when it
    // begins with anything else. Never fails; Read rejects a checksum text that is not all
    // hexadecimal digits before it gets here.
    static uint32_t ParseChecksum(std::string_view block);
    // True for a non-empty relative path none of whose components is "..", without NUL bytes.
    static bool IsContainedPath(const std::string& path);

private:
    std::string path_;
    uint64_t chunkSize_ = 0;
    uint64_t fileSize_ = 0;
    std::vector<uint32_t> checksums_;
};

}  // namespace pmx
