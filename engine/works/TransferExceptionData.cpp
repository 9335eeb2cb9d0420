/*
 * Keeps a caught exception together with a transfer error code and a subject, and renders them as
 * a property tree, a short summary or a sentence for people. The exception itself is held by the
 * WorkExceptionData base, and its message is read only when Explain is called.
 */
#include "engine/works/TransferExceptionData.h"

#include <new>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "platform/Exception.h"

namespace pmx {

std::shared_ptr<TransferExceptionData> TransferExceptionData::Create(TransferError transferError,
                                                                     std::exception_ptr exception,
                                                                     const std::string& subject) {
    return std::make_shared<TransferExceptionData>(transferError, std::move(exception), subject);
}

TransferExceptionData::TransferExceptionData(TransferError transferError,
                                             std::exception_ptr exception, std::string subject)
    : WorkExceptionData(std::move(exception)),
      transferError_(transferError),
      subject_(std::move(subject)) {}

// Rethrows the stored exception to find its type. std::bad_alloc derives from std::exception, so
// its handler has to come first. With subject "a.bin" and message "disk full" the result is
// "a.bin: disk full".
std::string TransferExceptionData::Explain() const {
    std::string what;
    try {
        Rethrow();
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (const std::exception& e) {
        what = e.what();
        // An exception with an empty message is named by its type, so the explanation does not end
        // in nothing.
        if (what.empty()) what = "unexpected " + Exception::Type(e);
    } catch (...) {
        what = "unexpected failure";
    }
    return subject_.empty() ? what : subject_ + ": " + what;
}

void TransferExceptionData::Describe(boost::property_tree::ptree& tree) const {
    tree.put("transferError", static_cast<unsigned>(transferError_));
    WorkExceptionData::Describe(tree);
}

std::string TransferExceptionData::ErrorSummary() const {
    return "error|" + std::to_string(static_cast<unsigned>(transferError_)) + "|" +
           WorkExceptionData::ErrorSummary();
}

}  // namespace pmx
