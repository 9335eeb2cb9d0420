/*
 * Fills the two builder slots with the engine's own work trees. The braces follow the struct's
 * field order, package then verification; swapped lambdas would still compile.
 */
#include "engine/service/TransferRootBuilders.h"

#include "engine/works/TransferPackageWork.h"
#include "engine/works/VerifyTransferWork.h"

namespace pmx {

TransferRootBuilders TransferRootBuilders::Production() {
    return {[](const std::shared_ptr<TransferWorkInterface>& iface) -> std::shared_ptr<Work> {
                return TransferPackageWork::Create(iface);
            },
            [](const std::shared_ptr<TransferWorkInterface>& iface) -> std::shared_ptr<Work> {
                return VerifyTransferWork::Create(iface);
            }};
}

}  // namespace pmx
