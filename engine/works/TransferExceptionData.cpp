#include "engine/works/TransferExceptionData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

namespace pmx {

std::shared_ptr<TransferExceptionData> TransferExceptionData::Create(TransferError transferError,
                                                                     std::exception_ptr exception) {
    return std::make_shared<TransferExceptionData>(transferError, std::move(exception));
}

TransferExceptionData::TransferExceptionData(TransferError transferError,
                                             std::exception_ptr exception)
    : WorkExceptionData(std::move(exception)), transferError_(transferError) {}

void TransferExceptionData::Describe(boost::property_tree::ptree& tree) const {
    tree.put("transferError", static_cast<unsigned>(transferError_));
    WorkExceptionData::Describe(tree);
}

std::string TransferExceptionData::ErrorSummary() const {
    return "error|" + std::to_string(static_cast<unsigned>(transferError_)) + "|" +
           WorkExceptionData::ErrorSummary();
}

}  // namespace pmx
