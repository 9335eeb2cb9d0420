#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferStatusData.h"
#include "engine/work/WorkErrorData.h"

namespace pmx {

// A transfer error with a message: what a work or the transfer itself reports when it fails
// for a reason it can name. Immutable.
class TransferErrorData : public TransferStatusData, public WorkErrorData {
public:
    // `explanation` is for people; without one they see the message.
    static std::shared_ptr<TransferErrorData> Create(TransferError transferError,
                                                     const std::string& message,
                                                     const std::string& explanation = {});

    TransferErrorData(TransferError transferError, const std::string& message,
                      std::string explanation);

    // "transferError" (decimal), then "errorMessage".
    void Describe(boost::property_tree::ptree& tree) const override;
    // "error|" + the decimal error + "|" + the message.
    std::string ErrorSummary() const override;
    TransferError ToTransferError() const override { return transferError_; }
    std::string Explain() const override;

private:
    const TransferError transferError_;
    const std::string explanation_;
};

}  // namespace pmx
