/*
 * Assembles the transfer engine from one configuration, then turns each call with a transfer id
 * into a call on the matching Transfer. Construction wires the factories, stores, work managers
 * and logs into the behaviors, logs a start event and queues the pruning of old state. Operations
 * on an existing transfer look it up through Find; those that answer with a status do so by way of
 * Route, while the others supply false or an empty array for an unknown id themselves. Destruction
 * suspends and releases the transfers before it stops the pools and the log.
 */
#include "engine/service/TransferServiceImpl.h"

#include <chrono>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/EventType.h"
#include "engine/service/StatePruner.h"
#include "engine/transfer/Transfer.h"
#include "platform/LibraryVersion.h"
#include "platform/Path.h"
#include "platform/PlatformVersion.h"
#include "platform/StandardFolders.h"

namespace pmx {

namespace {

// The records folder below the user's application-data folder.
std::string RecordsFolder(file::Filesystem& filesystem, const TransferConfig& config) {
    return Path::Join(filesystem.GetApplicationDataPath(ResourceDomain::User),
                      config.transfersFolder);
}

// The lock files of the destination folders, beside the records folder.
std::string DestinationLocksFolder(file::Filesystem& filesystem, const TransferConfig& config) {
    const std::string appData = filesystem.GetApplicationDataPath(ResourceDomain::User);
    // A transfersFolder of "pmx/transfers", for example, puts the locks in "pmx/destinations"
    // below the application-data folder.
    return Path::Join(Path::Join(appData, Path::Parent(config.transfersFolder)), "destinations");
}

std::string LogsFolder(file::Filesystem& filesystem, const TransferConfig& config) {
    return Path::Join(filesystem.GetApplicationDataPath(ResourceDomain::User), config.logsFolder);
}

// A linger beyond any process's life is forever (and cannot overflow the clock).
OfflineTransferManager::Clock::duration FinishedLinger(const TransferConfig& config) {
    // That is 3,153,600,000 seconds. The comparison is made on the plain count, before it becomes
    // a clock duration, so a huge setting is caught before any conversion could overflow; a
    // setting of 3600 passes through as one hour.
    constexpr uint64_t kForever = 100ull * 365 * 24 * 3600;
    if (config.finishedTransferLinger >= kForever) {
        return OfflineTransferManager::Clock::duration::max();
    }
    return std::chrono::seconds(config.finishedTransferLinger);
}

}  // namespace

// Members are built in the order the header declares them, whatever the order of this list.
// Several initializers depend on that: recordStore_ and destinationClaims_ already call
// filesystem_ to work out their folders, and the two behaviors come last because they are given
// nearly all the other parts. Moving a member in the header can therefore hand out a part that is
// not built yet. If a part throws, the exception propagates, the parts already built are
// destroyed, and the destructor below does not run.
TransferServiceImpl::TransferServiceImpl(const TransferConfig& config,
                                         const TransferRootBuilders& roots)
    : proxyFactory_(config.proxyTimeoutsMs[0], config.proxyTimeoutsMs[1], config.proxyTimeoutsMs[2],
                    config.proxyTimeoutsMs[3]),
      requestFactory_(proxyFactory_, config.caFile),
      packageManifestFactory_(config.manifestHost, requestFactory_, config.manifestConnectTimeout,
                              config.manifestTimeout, config.manifestScheme),
      nodeListManifestFactory_(config.manifestHost, requestFactory_, config.manifestConnectTimeout,
                               config.manifestTimeout, config.manifestScheme),
      geolocationManifestFactory_(config.geolocationUrl, requestFactory_,
                                  config.geolocationConnectTimeout, config.geolocationTimeout),
      packageWorkflowFactory_(roots.package),
      verifyWorkflowFactory_(roots.verification),
      recordStore_(RecordsFolder(filesystem_, config), filesystem_),
      destinationClaims_(DestinationLocksFolder(filesystem_, config), filesystem_),
      storedTransferFactory_(recordStore_, packageWorkflowFactory_, destinationClaims_),
      standardTransferFactory_(verifyWorkflowFactory_),
      transferManager_(recordStore_, FinishedLinger(config)),
      optimizer_(config),
      eventWorkManager_(config.eventThreads, true),
      transferWorkManager_(config.workerThreads, false),
      analyticsManager_(requestFactory_, sessionFactory_, config.transferAnalyticsUrl,
                        config.eventAnalyticsUrl, config.analyticsConnectTimeout,
                        config.analyticsTimeout, config.analyticsRetries),
      logManager_(static_cast<EventType>(config.logMask), config.logsFolder, filesystem_),
      behavior_(config, sessionFactory_, requestFactory_, filesystem_, packageManifestFactory_,
                nodeListManifestFactory_, geolocationManifestFactory_, storedTransferFactory_,
                optimizer_, analyticsManager_, logManager_, eventWorkManager_,
                transferWorkManager_),
      verificationBehavior_(
          config, sessionFactory_, requestFactory_, filesystem_, packageManifestFactory_,
          nodeListManifestFactory_, geolocationManifestFactory_, standardTransferFactory_,
          optimizer_, nullAnalyticsManager_, logManager_, eventWorkManager_, transferWorkManager_) {
    // Both calls use the log manager, the record store or the event pool, so they wait for the
    // body, when all members exist.
    LogServiceInitialize();
    PruneStoredState(config);
}

// Stops the parts by hand, because the members' own destruction in reverse order would take the
// log manager down before the pools. Each step ends a source of work for the steps after it: no
// new transfers, then no transfer objects, then no transfer jobs, then no log entries, and the
// event pool last.
TransferServiceImpl::~TransferServiceImpl() {
    Shutdown();
    // The transfers go while the work managers they hand their last jobs to still run.
    transferManager_.ReleaseTransfers();
    // Queued log entries may hold the last reference to a work, whose release posts to the
    // event work manager: the log ends while that manager still runs, not after it.
    transferWorkManager_.Shutdown();
    logManager_.Stop();
    eventWorkManager_.Shutdown();
}

void TransferServiceImpl::Shutdown() {
    // Every live transfer stops where it is and keeps its record; nothing new starts.
    transferManager_.SuspendAllTransfers();
}

void TransferServiceImpl::PruneStoredState(const TransferConfig& config) {
    // Each pair is an age limit in days and a count limit, the first for records and the second
    // for logs.
    const StatePruner pruner({config.recordMaxAgeDays, config.recordMaxCount},
                             {config.logMaxAgeDays, config.logMaxCount});
    // Reading every record may take a while; the records outlive the event work manager.
    try {
        // The job may run after the constructor has returned and the caller's config is gone, so
        // it captures the pruner and both folder paths by value and does not touch config. The
        // paths are worked out inside the try, so a failure there skips the pruning too instead of
        // failing the construction.
        eventWorkManager_.StartFunctor([this, pruner, records = RecordsFolder(filesystem_, config),
                                        logs = LogsFolder(filesystem_, config)] {
            // Read once, when the job runs and not when it is queued, so that records and logs are
            // aged against the same moment.
            const StatePruner::Time now = StatePruner::Time::clock::now();
            pruner.PruneRecords(records, recordStore_, now);
            pruner.PruneLogs(logs, now);
        });
    } catch (...) {
        // What is not pruned now is pruned at the next start.
    }
}

// The tree is built inside the try as well, so neither a failed allocation nor a failed write can
// reach the constructor.
void TransferServiceImpl::LogServiceInitialize() {
    try {
        boost::property_tree::ptree tree;
        tree.put("event", "ServiceInitialize");
        tree.put("pmxVersion", LibraryVersion());
        tree.put("osVersion", GlobalCachedPlatformVersion);
        logManager_.CopyAndTrackEvent(EventType::Event, tree);
    } catch (...) {
        // A service without its first log line works all the same.
    }
}

// Both texts are stored as values under fixed keys, so dots in them are not taken for
// property-tree paths.
void TransferServiceImpl::LogHostError(const std::string& operation, const std::string& message) {
    try {
        boost::property_tree::ptree tree;
        tree.put("event", "HostError");
        tree.put("operation", operation);
        tree.put("errorMessage", message);
        logManager_.CopyAndTrackEvent(EventType::Error, tree);
    } catch (...) {
        // The caller reports the failure itself; the log is a copy.
    }
}

// Null when the manager has no transfer to give for the id, so callers must test the result. The
// lookup can be const because transferManager_ is mutable.
std::shared_ptr<Transfer> TransferServiceImpl::Find(const std::string& transferId) const {
    return transferManager_.GetTransfer(transferId, behavior_);
}

// The local shared_ptr keeps the transfer alive until the operation returns, even if the manager
// lets go of it meanwhile. The operation runs on the caller's thread and is not kept, which is why
// the callers' lambdas may capture their arguments by reference.
TransferStatus TransferServiceImpl::Route(
    const std::string& transferId,
    const std::function<TransferStatus(Transfer&)>& operation) const {
    const std::shared_ptr<Transfer> transfer = Find(transferId);
    if (!transfer) return TransferStatus(transferId, TransferState::Unknown);
    return operation(*transfer);
}

TransferStatus TransferServiceImpl::InitializeTransfer(const std::string& partnerId,
                                                       const std::string& packageId,
                                                       const std::string& versionId) {
    TransferParams params;
    params.SetPartnerId(partnerId).SetPackageId(packageId).SetVersionId(versionId);
    const std::shared_ptr<Transfer> transfer = transferManager_.CreateTransfer(params, behavior_);
    // Without a transfer there is no id to report, so this status carries just the error, unlike
    // the Unknown state that Route returns.
    if (!transfer) return TransferStatus(TransferError::UnknownError);
    return transfer->Initialize();
}

// False stands both for an unknown id and for a transfer that says no; GetTransferStatus tells the
// two apart, as it answers Unknown for the first.
bool TransferServiceImpl::CanTransferTo(const std::string& transferId,
                                        const std::string& path) const {
    const std::shared_ptr<Transfer> transfer = Find(transferId);
    return transfer && transfer->CanTransferTo(path);
}

bool TransferServiceImpl::CopyFromSource(const std::string& transferId,
                                         const std::string& sourcePath,
                                         const std::string& destPath) const {
    const std::shared_ptr<Transfer> transfer = Find(transferId);
    // The null test comes first and short-circuits, so for an unknown id nothing is copied and the
    // result is false.
    return transfer && transfer->CopyFromSource(sourcePath, destPath);
}

std::string TransferServiceImpl::GetNodeStatistics(const std::string& transferId) const {
    const std::shared_ptr<Transfer> transfer = Find(transferId);
    // An empty JSON array lets the caller parse the answer the same way whether or not the id is
    // known.
    return transfer ? transfer->GetNodeStatistics() : "[]";
}

TransferStatus TransferServiceImpl::StartTransfer(const std::string& transferId,
                                                  const std::string& destPath) {
    // destPath may be the Uninitialized marker from the overload without a path; it is passed on
    // as it is, and the transfer has to interpret it.
    return Route(transferId, [&](Transfer& transfer) { return transfer.Start(destPath); });
}

TransferStatus TransferServiceImpl::GetTransferStatus(const std::string& transferId) const {
    return Route(transferId, [](Transfer& transfer) { return transfer.GetStatus(); });
}

TransferStatus TransferServiceImpl::PauseTransfer(const std::string& transferId) {
    return Route(transferId, [](Transfer& transfer) { return transfer.Pause(); });
}

TransferStatus TransferServiceImpl::ResumeTransfer(const std::string& transferId) {
    return Route(transferId, [](Transfer& transfer) { return transfer.Resume(); });
}

TransferStatus TransferServiceImpl::RetryTransfer(const std::string& transferId) {
    return Route(transferId, [](Transfer& transfer) { return transfer.Retry(); });
}

TransferStatus TransferServiceImpl::SuspendTransfer(const std::string& transferId) {
    return Route(transferId, [](Transfer& transfer) { return transfer.Suspend(); });
}

TransferStatus TransferServiceImpl::RestoreTransfer(const std::string& transferId) {
    return Route(transferId, [](Transfer& transfer) { return transfer.Restore(); });
}

TransferStatus TransferServiceImpl::CancelTransfer(const std::string& transferId,
                                                   bool deleteFiles) {
    return Route(transferId, [&](Transfer& transfer) { return transfer.Cancel(deleteFiles); });
}

}  // namespace pmx
