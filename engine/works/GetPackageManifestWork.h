#pragma once

#include <cstdint>
#include <memory>

#include "engine/works/HttpManifestWork.h"

namespace pmx {

// Downloads the transfer's package manifest (the requested version, or the current one when no
// version is given) and hands it to the transfer. A disabled manifest is a data error.
// Thread-safety as HttpManifestWork.
class GetPackageManifestWork : public HttpManifestWork {
public:
    static std::shared_ptr<GetPackageManifestWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface, uint64_t retries);

    WorkStatus ExecuteTask() override;
    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

protected:
    const char* DocumentName() const override { return "package manifest"; }

private:
    GetPackageManifestWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                           uint64_t retries);
};

}  // namespace pmx
