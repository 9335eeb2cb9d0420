#pragma once

#include <exception>
#include <memory>
#include <string>

#include "engine/work/WorkStatusData.h"

namespace pmx {

// A status payload that carries an exception captured on a pool thread, so that it reaches
// whoever reads the status instead of being lost there. Immutable; safe to share between threads.
class WorkExceptionData : public virtual WorkStatusData {
public:
    static std::shared_ptr<WorkExceptionData> Create(std::exception_ptr exception);

    explicit WorkExceptionData(std::exception_ptr exception);

    // Rethrows the held exception; throws std::logic_error when none is held.
    [[noreturn]] void Rethrow() const;
    // Puts "exception" (the type name, or "Unknown exception type" for anything that is not a
    // std::exception) and, for a std::exception, "what".
    void Describe(boost::property_tree::ptree& tree) const override;
    // The exception's type name, or "Unknown exception type".
    std::string ErrorSummary() const override;
    const std::exception_ptr& Exception() const { return exception_; }

private:
    const std::exception_ptr exception_;
};

}  // namespace pmx
