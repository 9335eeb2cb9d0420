#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/works/HttpManifestWork.h"

namespace pmx {

class HttpManifestSource;
class HttpPackageManifestFactory;
class ReleaseDocument;
struct TransferParams;

// Downloads the transfer's package manifest (the requested version, or the current one when no
// version is given) and hands it to the transfer. A disabled manifest is a data error. When keys
// are trusted, the signed release document served beside the manifest is fetched and verified
// too, and the manifest's bytes must be the ones it signed; any refusal is a fatal data error,
// before the transfer creates anything. The accepted release number is recorded so that an
// older release is refused later.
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

    // The verified release document of the manifest fetched through `manifestSource`; throws
    // TrustException on any refusal and the manifest exceptions when it cannot be fetched.
    std::shared_ptr<const ReleaseDocument> AcceptRelease(HttpPackageManifestFactory& factory,
                                                         const std::string& locator,
                                                         const HttpManifestSource& manifestSource,
                                                         const TransferParams& params);
};

}  // namespace pmx
