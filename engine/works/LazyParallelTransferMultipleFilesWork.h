#pragma once

#include <cstdint>
#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/LazyParallelWork.h"

namespace pmx {

// Transfers the package's parallel files, at most lazyCapacity at a time, starting them in
// file-set order; each file's work is made only when a slot is free. Thread-safety as
// LazyParallelWork.
class LazyParallelTransferMultipleFilesWork : public TransferWork, public LazyParallelWork {
public:
    using LazyParallelWork::Describe;

    // std::logic_error when the package has no parallel file.
    static std::shared_ptr<LazyParallelTransferMultipleFilesWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // The next file's single-file work, or null after the last.
    std::shared_ptr<Work> ConstructNextChild() override;
    void Reset() override;
    // "name", then the transfer id.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit LazyParallelTransferMultipleFilesWork(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // Guarded by the composite's mutex.
    uint64_t next_ = 0;
};

}  // namespace pmx
