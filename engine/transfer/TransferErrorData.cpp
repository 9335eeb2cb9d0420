#include "engine/transfer/TransferErrorData.h"

#include <boost/property_tree/ptree.hpp>

namespace pmx {

std::shared_ptr<TransferErrorData> TransferErrorData::Create(TransferError transferError,
                                                             const std::string& message) {
    return std::make_shared<TransferErrorData>(transferError, message);
}

TransferErrorData::TransferErrorData(TransferError transferError, const std::string& message)
    : WorkErrorData(message), transferError_(transferError) {}

void TransferErrorData::Describe(boost::property_tree::ptree& tree) const {
    tree.put("transferError", static_cast<unsigned>(transferError_));
    WorkErrorData::Describe(tree);
}

std::string TransferErrorData::ErrorSummary() const {
    return "error|" + std::to_string(static_cast<unsigned>(transferError_)) + "|" + Message();
}

}  // namespace pmx
