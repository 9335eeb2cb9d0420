#pragma once

#include <cstdint>
#include <memory>

#include "engine/manifest/PackageManifest.h"
#include "engine/transfer/TransferWork.h"
#include "engine/work/LazyParallelWork.h"

namespace pmx {

// Checks every file of the package (sequential and parallel alike, in manifest order), at most
// lazyCapacity at a time. Thread-safety as LazyParallelWork.
class LazyParallelVerifyMultipleFilesWork : public TransferWork, public LazyParallelWork {
public:
    using LazyParallelWork::Describe;

    // std::logic_error when the transfer has no package.
    static std::shared_ptr<LazyParallelVerifyMultipleFilesWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // The next file's check, or null after the last.
    std::shared_ptr<Work> ConstructNextChild() override;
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
};

}  // namespace pmx
