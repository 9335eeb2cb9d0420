#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/manifest/PackageManifest.h"
#include "engine/transfer/TransferWork.h"
#include "engine/work/LazyParallelWork.h"

namespace pmx {

class TransferStatusData;

// Checks every file of the package (sequential and parallel alike, in manifest order), at most
// lazyCapacity at a time. A file that differs does not stop the others: the work fails at the
// end with ChecksumError naming every file that differs. Thread-safety as LazyParallelWork.
class LazyParallelVerifyMultipleFilesWork : public TransferWork, public LazyParallelWork {
public:
    using LazyParallelWork::Describe;

    // std::logic_error when the transfer has no package.
    static std::shared_ptr<LazyParallelVerifyMultipleFilesWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // The next file's check, or null after the last.
    std::shared_ptr<Work> ConstructNextChild() override;
    // A file that differs (a Failure with ChecksumError) is noted and the next file checked; any
    // other Failure fails this work.
    CompositeWorkState ProcessWork(const std::shared_ptr<const Work>& child,
                                   const WorkStatus& status) override;
    void Reset() override;
    // "name", then the transfer id.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    LazyParallelVerifyMultipleFilesWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                                        std::shared_ptr<const PackageManifest> package);

    // Constant after construction; keeps the file list alive.
    const std::shared_ptr<const PackageManifest> package_;
    // Guarded by the composite's mutex.
    uint64_t next_ = 0;
    // One failure per file that differs, in the order found. Guarded by the composite's mutex.
    std::vector<std::shared_ptr<const TransferStatusData>> mismatches_;
};

}  // namespace pmx
