#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/analytics/JsonHttpAnalyticsManager.h"
#include "engine/analytics/JsonWorkLogManager.h"
#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/manifest/JsonHttpGeolocationManifestFactory.h"
#include "engine/manifest/XmlHttpNodeListManifestFactory.h"
#include "engine/manifest/XmlHttpPackageManifestFactory.h"
#include "engine/model/TransferBehavior.h"
#include "engine/model/TransferConfig.h"
#include "engine/model/TransferStatus.h"
#include "engine/optimizer/ProportionalGamblingTransferOptimizer.h"
#include "engine/service/DestinationClaims.h"
#include "engine/service/JsonTempFileManifestStore.h"
#include "engine/service/StandardTransferFactory.h"
#include "engine/service/StoredTransferFactory.h"
#include "engine/service/TempFileTransferManager.h"
#include "engine/service/TransferManifest.h"
#include "engine/service/TransferRootBuilders.h"
#include "engine/transfer/TransferPackageWorkflowFactory.h"
#include "engine/transfer/VerifyTransferWorkflowFactory.h"
#include "engine/work/AsioWorkManager.h"
#include "file/posix/FilesystemImpl.h"
#include "http/CurlRequestFactory.h"
#include "http/RoundRobinSessionFactory.h"
#include "http/posix/ProxyFactoryImpl.h"

namespace pmx {

class Transfer;

// The engine's long-lived parts, built in this order and taken apart in the reverse one (after
// every live transfer has been suspended), and the routing of each call to the transfer that
// owns the id. Every operation uses the download behavior; the verification behavior is
// assembled for hosts that add verification transfers.
//
// Thread-safety: adds no lock of its own; the transfer manager and the transfers synchronise
// themselves.
class TransferServiceImpl {
public:
    TransferServiceImpl(const TransferConfig& config, const TransferRootBuilders& roots);
    ~TransferServiceImpl();
    TransferServiceImpl(const TransferServiceImpl&) = delete;
    TransferServiceImpl& operator=(const TransferServiceImpl&) = delete;

    // A new transfer, initializing; error UnknownError when none can be created any more.
    TransferStatus InitializeTransfer(const std::string& partnerId, const std::string& packageId,
                                      const std::string& versionId);
    bool CanTransferTo(const std::string& transferId, const std::string& path) const;
    bool CopyFromSource(const std::string& transferId, const std::string& sourcePath,
                        const std::string& destPath) const;
    TransferStatus StartTransfer(const std::string& transferId, const std::string& destPath);
    TransferStatus GetTransferStatus(const std::string& transferId) const;
    TransferStatus PauseTransfer(const std::string& transferId);
    TransferStatus ResumeTransfer(const std::string& transferId);
    TransferStatus RetryTransfer(const std::string& transferId);
    TransferStatus SuspendTransfer(const std::string& transferId);
    TransferStatus RestoreTransfer(const std::string& transferId);
    TransferStatus CancelTransfer(const std::string& transferId, bool deleteFiles);
    // The transfer's node statistics (JSON), or "[]" for an id nobody knows.
    std::string GetNodeStatistics(const std::string& transferId) const;
    void LogHostError(const std::string& operation, const std::string& message);

    // Suspends every live transfer; from then on no transfer is created or found. The
    // destructor begins with it.
    void Shutdown();

private:
    // The transfer's answer, or state Unknown for an id nobody knows.
    TransferStatus Route(const std::string& transferId,
                         const std::function<TransferStatus(Transfer&)>& operation) const;
    std::shared_ptr<Transfer> Find(const std::string& transferId) const;
    void LogServiceInitialize();
    // Prunes records and logs of earlier runs on the event work manager.
    void PruneStoredState(const TransferConfig& config);

    http::RoundRobinSessionFactory sessionFactory_;
    http::posix::ProxyFactoryImpl proxyFactory_;
    http::CurlRequestFactory requestFactory_;
    file::posix::FilesystemImpl filesystem_;
    XmlHttpPackageManifestFactory packageManifestFactory_;
    XmlHttpNodeListManifestFactory nodeListManifestFactory_;
    JsonHttpGeolocationManifestFactory geolocationManifestFactory_;
    TransferPackageWorkflowFactory packageWorkflowFactory_;
    VerifyTransferWorkflowFactory verifyWorkflowFactory_;
    JsonTempFileManifestStore<TransferManifest> recordStore_;
    DestinationClaims destinationClaims_;
    StoredTransferFactory storedTransferFactory_;
    StandardTransferFactory standardTransferFactory_;
    mutable TempFileTransferManager transferManager_;
    ProportionalGamblingTransferOptimizer optimizer_;
    // The pools outlive the event managers: an event work may hold the last reference to a
    // transfer's work tree, whose release posts to the event pool. The destructor stops them
    // first, while the managers their jobs report to are still there.
    AsioWorkManager eventWorkManager_;
    AsioWorkManager transferWorkManager_;
    JsonHttpAnalyticsManager analyticsManager_;
    NullAnalyticsManager nullAnalyticsManager_;
    JsonWorkLogManager logManager_;
    const TransferBehavior behavior_;
    const TransferBehavior verificationBehavior_;
};

}  // namespace pmx
