/*
 * Fills the record that gives a transfer its configuration and the shared parts it works with. The
 * configuration is copied, so later changes to the caller's object do not reach this record,
 * whereas the references in each copy name the same parts.
 */
#include "engine/model/TransferBehavior.h"

namespace pmx {

// Each initialiser names the member outside the parentheses and the parameter inside. The last two
// arguments have the same type, so swapping them would still compile: event work comes first,
// transfer work second.
TransferBehavior::TransferBehavior(const TransferConfig& config,
                                   http::SessionFactory& sessionFactory,
                                   http::RequestFactory& requestFactory,
                                   file::Filesystem& filesystem,
                                   PackageManifestFactory& packageManifestFactory,
                                   NodeListManifestFactory& nodeListManifestFactory,
                                   GeolocationManifestFactory& geolocationManifestFactory,
                                   TransferFactory& transferFactory, TransferOptimizer& optimizer,
                                   AnalyticsManager& analyticsManager, WorkLogManager& logManager,
                                   WorkManager& eventWorkManager, WorkManager& transferWorkManager)
    : config(config),
      sessionFactory(sessionFactory),
      requestFactory(requestFactory),
      filesystem(filesystem),
      packageManifestFactory(packageManifestFactory),
      nodeListManifestFactory(nodeListManifestFactory),
      geolocationManifestFactory(geolocationManifestFactory),
      transferFactory(transferFactory),
      optimizer(optimizer),
      analyticsManager(analyticsManager),
      logManager(logManager),
      eventWorkManager(eventWorkManager),
      transferWorkManager(transferWorkManager) {}

TransferBehavior::~TransferBehavior() = default;

}  // namespace pmx
