#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

// The last step of a download: marks the package's executable files executable. A file whose
// type cannot be checked is left as it is (without execute bits) and named in the note that
// travels with the success to the completion log. Thread-safety as SimpleWork.
class AllowExecuteWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<AllowExecuteWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", then the transfer id.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit AllowExecuteWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
};

}  // namespace pmx
