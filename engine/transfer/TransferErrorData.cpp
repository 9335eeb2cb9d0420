/*
 * Carries an error code with a message and an optional explanation, and renders them for three
 * uses: people, a property tree and a one-line summary.
 */
#include "engine/transfer/TransferErrorData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

namespace pmx {

std::shared_ptr<TransferErrorData> TransferErrorData::Create(TransferError transferError,
                                                             const std::string& message,
                                                             const std::string& explanation) {
    return std::make_shared<TransferErrorData>(transferError, message, explanation);
}

TransferErrorData::TransferErrorData(TransferError transferError, const std::string& message,
                                     std::string explanation)
    : WorkErrorData(message), transferError_(transferError), explanation_(std::move(explanation)) {}

// With message "disk full" and an empty explanation this returns "disk full"; a non-empty
// explanation replaces the message entirely.
std::string TransferErrorData::Explain() const {
    return explanation_.empty() ? Message() : explanation_;
}

void TransferErrorData::Describe(boost::property_tree::ptree& tree) const {
    // Put before the base's fields so that the error number comes first in the tree.
    tree.put("transferError", static_cast<unsigned>(transferError_));
    WorkErrorData::Describe(tree);
}

std::string TransferErrorData::ErrorSummary() const {
    // Error number 3 with message "disk full" gives "error|3|disk full".
    return "error|" + std::to_string(static_cast<unsigned>(transferError_)) + "|" + Message();
}

}  // namespace pmx
