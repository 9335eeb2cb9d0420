#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

// Decides once per run, before the first file, whether the transfer's files are reserved at
// full size: not on USB-attached volumes, where files grow in order instead; on every volume
// whose kind cannot be told. Thread-safety as SimpleWork; the task does not block for long.
class CheckPreallocateWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<CheckPreallocateWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", the transfer id and "preallocate".
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit CheckPreallocateWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
};

}  // namespace pmx
