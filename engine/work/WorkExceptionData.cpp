/*
 * Turns a captured exception back into text by rethrowing it and catching it by type, since an
 * exception_ptr cannot be inspected directly. The description and the summary both go through
 * Rethrow and catch whatever it throws.
 */
#include "engine/work/WorkExceptionData.h"

#include <stdexcept>
#include <utility>

#include "platform/Exception.h"

namespace pmx {
namespace {

constexpr char kUnknownExceptionType[] = "Unknown exception type";

}  // namespace

std::shared_ptr<WorkExceptionData> WorkExceptionData::Create(std::exception_ptr exception) {
    return std::make_shared<WorkExceptionData>(std::move(exception));
}

WorkExceptionData::WorkExceptionData(std::exception_ptr exception)
    : exception_(std::move(exception)) {}

void WorkExceptionData::Rethrow() const {
    // std::rethrow_exception requires a non-null pointer, so null becomes a std::logic_error;
    // Describe and ErrorSummary then report that error's type.
    if (!exception_) {
        throw std::logic_error("WorkExceptionData::Rethrow called with no exception_ptr");
    }
    std::rethrow_exception(exception_);
}

void WorkExceptionData::Describe(boost::property_tree::ptree& tree) const {
    try {
        Rethrow();
    } catch (const std::exception& e) {
        tree.put("exception", Exception::Type(e));
        tree.put("what", Exception::What(e));
    } catch (...) {
        tree.put("exception", kUnknownExceptionType);
    }
}

std::string WorkExceptionData::ErrorSummary() const {
    try {
        Rethrow();
    } catch (const std::exception& e) {
        return Exception::Type(e);
    } catch (...) {
        return kUnknownExceptionType;
    }
}

}  // namespace pmx
