#pragma once

#include <exception>
#include <memory>

#include "engine/works/TransferExceptionData.h"

namespace pmx {

class WorkStatus;

// The one rule by which a transfer work reports an exception it caught: the file layer's
// exceptions name the transfer error and whether trying again can help; memory exhaustion and
// anything unknown are fatal. Immutable.
class TransferFileExceptionData : public TransferExceptionData {
public:
    // `path` names the file for people.
    static std::shared_ptr<TransferFileExceptionData> Create(std::exception_ptr exception,
                                                             const std::string& path);
    // RetryableError when the exception is retryable, else FatalError; the data is attached.
    static WorkStatus ToWorkStatus(std::exception_ptr exception, const std::string& path);

    TransferFileExceptionData(TransferError transferError, bool retryable,
                              std::exception_ptr exception, const std::string& path);

    bool Retryable() const { return retryable_; }

private:
    const bool retryable_;
};

}  // namespace pmx
