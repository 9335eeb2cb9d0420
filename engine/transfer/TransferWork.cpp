#include "engine/transfer/TransferWork.h"

#include <utility>

#include "engine/transfer/TransferWorkInterface.h"

namespace pmx {

TransferWork::TransferWork(std::shared_ptr<TransferWorkInterface> workInterface)
    : workInterface_(std::move(workInterface)) {}

TransferWork::~TransferWork() = default;

void TransferWork::DescribeTransfer(boost::property_tree::ptree& tree, bool idOnly) const {
    if (idOnly) {
        workInterface_->ParamsUnsafe().DescribeTransferId(tree);
        return;
    }
    workInterface_->ParamsSafe().Describe(tree);
}

}  // namespace pmx
