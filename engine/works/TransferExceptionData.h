#pragma once

#include <exception>
#include <memory>
#include <string>

#include "engine/transfer/TransferStatusData.h"
#include "engine/work/WorkExceptionData.h"

namespace pmx {

// A transfer error with the exception that caused it, captured on a pool thread. Immutable.
class TransferExceptionData : public TransferStatusData, public WorkExceptionData {
public:
    // `subject` names, for people, what the failed operation was about (a file, a URL).
    static std::shared_ptr<TransferExceptionData> Create(TransferError transferError,
                                                         std::exception_ptr exception,
                                                         const std::string& subject = {});

    TransferExceptionData(TransferError transferError, std::exception_ptr exception,
                          std::string subject);

    // "transferError" (decimal), then "exception" and "what".
    void Describe(boost::property_tree::ptree& tree) const override;
    // "error|" + the decimal error + "|" + the exception's type name.
    std::string ErrorSummary() const override;
    TransferError ToTransferError() const override { return transferError_; }
    // "<subject>: <what>"; either part alone when the other is empty.
    std::string Explain() const override;

private:
    const TransferError transferError_;
    const std::string subject_;
};

}  // namespace pmx
