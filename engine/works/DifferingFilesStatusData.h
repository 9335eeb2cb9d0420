#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/transfer/TransferStatusData.h"

namespace pmx {

// The end of a verification that found files differing from the package: logs and analytics
// see the first file's failure as they would see it alone; people are told about every file.
// Immutable.
class DifferingFilesStatusData : public TransferStatusData {
public:
    // `failures` holds one ChecksumError payload per file, at least one.
    static std::shared_ptr<DifferingFilesStatusData> Create(
        std::vector<std::shared_ptr<const TransferStatusData>> failures);

    explicit DifferingFilesStatusData(
        std::vector<std::shared_ptr<const TransferStatusData>> failures);

    // The first failure's.
    void Describe(boost::property_tree::ptree& tree) const override;
    std::string ErrorSummary() const override;
    TransferError ToTransferError() const override { return TransferError::ChecksumError; }
    // The first failure's explanation alone, or "<n> files differ: " and each one's, "; "-joined.
    std::string Explain() const override;

private:
    const std::vector<std::shared_ptr<const TransferStatusData>> failures_;
};

}  // namespace pmx
