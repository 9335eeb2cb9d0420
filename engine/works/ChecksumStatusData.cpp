/*
 * Turns a chunk's checksum mismatch into a property for the description tree, a sentence for
 * people and a summary line with "|" between its fields. The computed checksum is fixed at
 * construction, while the expected one, the bounds and the file size are read from the shared
 * chunk data when a text is built.
 */
#include "engine/works/ChecksumStatusData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/FileManifest.h"
#include "engine/works/TransferSharedFileData.h"
#include "engine/works/TransferSharedMapData.h"

namespace pmx {

std::shared_ptr<ChecksumStatusData> ChecksumStatusData::Create(
    const std::string& text, std::shared_ptr<const TransferSharedMapData> mapData,
    uint32_t actualChecksum) {
    return std::make_shared<ChecksumStatusData>(text, std::move(mapData), actualChecksum);
}

// mapData must not be null, since Explain and ErrorSummary dereference it unchecked. Sharing it
// keeps the chunk's data alive as long as this status.
ChecksumStatusData::ChecksumStatusData(std::string text,
                                       std::shared_ptr<const TransferSharedMapData> mapData,
                                       uint32_t actualChecksum)
    : text_(std::move(text)), mapData_(std::move(mapData)), actualChecksum_(actualChecksum) {}

void ChecksumStatusData::Describe(boost::property_tree::ptree& tree) const {
    tree.put("actualChecksum", FileManifest::ChecksumToHexString(actualChecksum_));
}

std::string ChecksumStatusData::Explain() const {
    if (actualChecksum_ == mapData_->ExpectedChecksum()) {
        // The CRC-32 matched, so only the signed SHA-256 can have failed.
        return mapData_->Name() + " differ from the package (SHA-256 of the signed release)";
    }
    return mapData_->Name() + " differ from the package (CRC-32 " +
           FileManifest::ChecksumToHexString(actualChecksum_) + ", expected " +
           FileManifest::ChecksumToHexString(mapData_->ExpectedChecksum()) + ")";
}

std::string ChecksumStatusData::ErrorSummary() const {
    // With text "Verify", file size 5000, lower bound 1024, expected 0xab and actual 0x1f this
    // gives "error|6|Verify|5000|1024|ab|1f". The text goes in unescaped, so a "|" in it would
    // shift the later fields.
    return "error|" + std::to_string(static_cast<int>(ToTransferError())) + "|" + text_ + "|" +
           std::to_string(mapData_->FileData()->fileSize) + "|" +
           std::to_string(mapData_->LowerBound()) + "|" +
           FileManifest::ChecksumToHexString(mapData_->ExpectedChecksum()) + "|" +
           FileManifest::ChecksumToHexString(actualChecksum_);
}

}  // namespace pmx
