#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/transfer/TransferStatusData.h"

namespace pmx {

class TransferSharedMapData;

// The payload of a chunk whose bytes do not match the manifest's CRC-32: who found it, which
// chunk, and the checksum the bytes really have. Immutable; it reads only the chunk's constant
// fields, so it may be described on any thread.
class ChecksumStatusData : public TransferStatusData {
public:
    static std::shared_ptr<ChecksumStatusData> Create(
        const std::string& text, std::shared_ptr<const TransferSharedMapData> mapData,
        uint32_t actualChecksum);

    ChecksumStatusData(std::string text, std::shared_ptr<const TransferSharedMapData> mapData,
                       uint32_t actualChecksum);

    // "actualChecksum" (hexadecimal).
    void Describe(boost::property_tree::ptree& tree) const override;
    // "error|6|" text "|" file size "|" lower bound "|" expected "|" actual, the checksums in
    // lower-case hexadecimal without leading zeros.
    std::string ErrorSummary() const override;
    TransferError ToTransferError() const override { return TransferError::ChecksumError; }
    // "<chunk> differ from the package (CRC-32 <actual>, expected <expected>)", or "(SHA-256 of
    // the signed release)" when the CRC-32 matched.
    std::string Explain() const override;

    uint32_t ActualChecksum() const { return actualChecksum_; }

private:
    const std::string text_;
    const std::shared_ptr<const TransferSharedMapData> mapData_;
    const uint32_t actualChecksum_;
};

}  // namespace pmx
