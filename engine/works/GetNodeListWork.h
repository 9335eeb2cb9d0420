#pragma once

#include <cstdint>
#include <memory>

#include "engine/works/HttpManifestWork.h"

namespace pmx {

// Downloads the node list of the transfer's partner and hands it to the transfer.
// Thread-safety as HttpManifestWork.
class GetNodeListWork : public HttpManifestWork {
public:
    static std::shared_ptr<GetNodeListWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface, uint64_t retries);

    WorkStatus ExecuteTask() override;
    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

protected:
    const char* DocumentName() const override { return "node list"; }

private:
    GetNodeListWork(const std::shared_ptr<TransferWorkInterface>& workInterface, uint64_t retries);
};

}  // namespace pmx
