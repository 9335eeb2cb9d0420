#include "engine/manifest/StandardFileManifest.h"

#include <algorithm>
#include <new>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestException.h"
#include "engine/manifest/ManifestFields.h"
#include "engine/manifest/ManifestParseException.h"

namespace pmx {

namespace {

constexpr size_t kChecksumDigits = 8;

// The value of each hexadecimal digit, -1 for every other byte: one load per character, which
// matters at a million checksums per manifest.
struct HexTable {
    signed char value[256];
    constexpr HexTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) {
            value['a' + i] = static_cast<signed char>(10 + i);
            value['A' + i] = static_cast<signed char>(10 + i);
        }
    }
};
constexpr HexTable kHex;

// A block with anything but digits would read as a different number, and every chunk of it
// would fail verification only after its download.
bool IsHexadecimal(std::string_view text) {
    for (const char c : text) {
        if (kHex.value[static_cast<unsigned char>(c)] < 0) return false;
    }
    return true;
}

}  // namespace

StandardFileManifest::StandardFileManifest(const boost::property_tree::ptree& tree) {
    StandardFileManifest::Read(tree);
}

void StandardFileManifest::Read(const boost::property_tree::ptree& tree) {
    try {
        path_ = ManifestFields::Text(tree, "path");
        chunkSize_ = ManifestFields::Unsigned(tree, "chunksize");
        fileSize_ = ManifestFields::Unsigned(tree, "size");
        const uint64_t count = GetNumChunks(chunkSize_, fileSize_);
        const std::string& text = ManifestFields::Text(tree, "checksums");
        // The length is checked before anything is reserved, so a huge declared size costs
        // no more memory than the text that came with it.
        if (text.size() != count * kChecksumDigits || !IsHexadecimal(text)) {
            throw ManifestParseException();
        }
        checksums_.clear();
        checksums_.reserve(count);
        for (size_t offset = 0; offset < text.size(); offset += kChecksumDigits) {
            checksums_.push_back(
                ParseChecksum(std::string_view(text).substr(offset, kChecksumDigits)));
        }
    } catch (const ManifestException&) {
        throw ManifestParseException();
    }
    if (!IsContainedPath(path_) || chunkSize_ == 0) throw ManifestParseException();
    // A file smaller than its stated chunk size has one chunk, of the file's size.
    if (std::min(chunkSize_, fileSize_) > kMaxChunkLength) throw ManifestParseException();
}

uint32_t StandardFileManifest::ParseChecksum(std::string_view block) {
    uint32_t value = 0;
    for (size_t i = 0; i < block.size() && i < kChecksumDigits; ++i) {
        const int digit = kHex.value[static_cast<unsigned char>(block[i])];
        if (digit < 0) break;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

bool StandardFileManifest::IsContainedPath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) {
        return false;
    }
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        if (path.compare(begin, end - begin, "..") == 0) return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace pmx
