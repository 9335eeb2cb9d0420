#pragma once

#include "engine/model/TransferConfig.h"

namespace pmx {
namespace http {
class SessionFactory;
class RequestFactory;
}  // namespace http
namespace file {
class Filesystem;
}  // namespace file
class PackageManifestFactory;
class NodeListManifestFactory;
class GeolocationManifestFactory;
class TransferFactory;
class TransferOptimizer;
class AnalyticsManager;
class WorkLogManager;
class WorkManager;

// Everything a transfer shares with the service: its own copy of the configuration and
// references to the service's long-lived parts. The references are not owned; the service owns
// those parts and outlives every transfer and every copy of this record. The parts synchronise
// themselves, so copies may be used from any thread.
struct TransferBehavior {
    TransferBehavior(const TransferConfig& config, http::SessionFactory& sessionFactory,
                     http::RequestFactory& requestFactory, file::Filesystem& filesystem,
                     PackageManifestFactory& packageManifestFactory,
                     NodeListManifestFactory& nodeListManifestFactory,
                     GeolocationManifestFactory& geolocationManifestFactory,
                     TransferFactory& transferFactory, TransferOptimizer& optimizer,
                     AnalyticsManager& analyticsManager, WorkLogManager& logManager,
                     WorkManager& eventWorkManager, WorkManager& transferWorkManager);
    TransferBehavior(const TransferBehavior&) = default;
    virtual ~TransferBehavior();

    TransferConfig config;
    http::SessionFactory& sessionFactory;
    http::RequestFactory& requestFactory;
    file::Filesystem& filesystem;
    PackageManifestFactory& packageManifestFactory;
    NodeListManifestFactory& nodeListManifestFactory;
    GeolocationManifestFactory& geolocationManifestFactory;
    TransferFactory& transferFactory;
    TransferOptimizer& optimizer;
    AnalyticsManager& analyticsManager;
    WorkLogManager& logManager;
    // Runs transfers' background jobs (dropping released workflows, deleting closed files).
    WorkManager& eventWorkManager;
    // Runs every workflow's simple works.
    WorkManager& transferWorkManager;
};

}  // namespace pmx
