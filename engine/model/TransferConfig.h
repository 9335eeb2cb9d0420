#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pmx {

// Thread and capacity defaults derived from the processor's hardware thread count.
struct ThreadDefaults {
    uint64_t workerThreads;
    uint64_t workflowConcurrency;
    uint64_t lazyCapacity;
};

// Defaults for a machine with `hardwareThreads` hardware threads (0 when unknown): twice the
// count, kept between 12 and 32, and twice that again for the lazy capacity.
ThreadDefaults DefaultThreadCounts(uint64_t hardwareThreads);

// Every tunable of the engine with its default. Times are in seconds unless named Ms, speeds in
// bytes per second. A plain value: each transfer gets its own copy.
struct TransferConfig {
    // The maker's endpoints. They sit under the reserved top-level domain ".invalid", so an engine
    // whose host has not configured them cannot reach anyone; hosts override them.
    static constexpr char kDefaultManifestHost[] = "manifests.pellumax.invalid";
    static constexpr char kDefaultGeolocationUrl[] =
        "http://geolocation.pellumax.invalid/geo-location";
    static constexpr char kDefaultTransferAnalyticsUrl[] =
        "http://transfers.analytics.pellumax.invalid";
    static constexpr char kDefaultEventAnalyticsUrl[] = "http://events.analytics.pellumax.invalid";

    // Thread defaults from this machine's hardware thread count.
    TransferConfig();

    // Host (with an optional port) of the package and node-list manifests.
    std::string manifestHost = kDefaultManifestHost;
    // How the manifest host is reached: "http" or "https" (anything else fails every manifest
    // request as unusable). Download nodes name their own scheme in the node list.
    std::string manifestScheme = "http";
    // PEM file of the certificate authorities every https server (manifest host, nodes,
    // geolocation, analytics) must chain to; empty: the system's certificate store. The peer's
    // certificate and its host name are always verified.
    std::string caFile;
    // Relative to the user's application-data folder.
    std::string transfersFolder = "Corvane Technologies/Pellumax/transfers";
    std::string logsFolder = "Corvane Technologies/Pellumax/logs";
    // What the service keeps, pruned when it starts (0 lifts a limit). Records of completed
    // transfers beyond the newest recordMaxCount, and every record not written for
    // recordMaxAgeDays, go; a suspended transfer's record is never pruned by count, as it may
    // still be resumed. Logs of earlier runs beyond the newest logMaxCount, and those not
    // written for logMaxAgeDays, go; the current run's log stays. Files of other names, links
    // and records that cannot be read are left alone.
    uint64_t recordMaxAgeDays = 90;
    uint64_t recordMaxCount = 32;
    uint64_t logMaxAgeDays = 30;
    uint64_t logMaxCount = 20;
    // How long an ended transfer (completed, canceled, or failed for good) stays in the
    // service's table after it was first seen ended; then its id is answered from its record,
    // as long as that lives.
    uint64_t finishedTransferLinger = 60;
    // Every event type but Complete (8).
    int32_t logMask = -9;
    uint64_t manifestRetries = 4;
    int64_t manifestConnectTimeout = 10;
    int64_t manifestTimeout = 30;
    uint64_t chunkTransferRetries = 4;
    uint64_t chunkRequestRetries = 4;
    int64_t connectTimeoutMin = 3;
    int64_t connectTimeoutMax = 15;
    int64_t explorationConnectTimeout = 2;
    int64_t requestTimeoutMin = 10;
    int64_t explorationRequestTimeoutMin = 3;
    int64_t minimumSpeed = 7168;
    int64_t explorationMinimumSpeed = 32768;
    int64_t lowSpeedTimeMin = 5;
    int64_t lowSpeedTimeMax = 60;
    int64_t explorationLowSpeedTime = 3;
    // Rate-estimate window in seconds.
    uint64_t statusWindow = 10;
    uint64_t statusHoldMs = 500;
    uint64_t writeCacheScale = 349525;
    // How a chunk of a preallocated file is received: into a memory buffer (one of at most
    // lazyCapacity per transfer, reused) that is verified there and written with one positioned
    // write when released, or (false, and whenever no buffer is free) into a memory mapping of
    // the file.
    bool chunkBuffers = true;
    uint64_t eventThreads = 1;
    uint64_t workerThreads;
    uint64_t workflowConcurrency;
    uint64_t lazyCapacity;
    bool allowExecute = true;
    // Their sum bounds proxy discovery.
    std::array<int32_t, 4> proxyTimeoutsMs = {5000, 5000, 5000, 5000};
    int64_t analyticsConnectTimeout = 10;
    int64_t analyticsTimeout = 10;
    uint64_t analyticsRetries = 1;
    uint64_t periodicEventInterval = 300;
    uint64_t winSamplesPerNode = 50;
    uint64_t winSampleBudget = 10000;
    double statisticsSmoothing = 0.3;
    double betPerturbation = 0.05;
    // A full URL.
    std::string geolocationUrl = kDefaultGeolocationUrl;
    int64_t geolocationConnectTimeout = 5;
    int64_t geolocationTimeout = 10;
    uint64_t geolocationRetries = 1;
    // Full URLs; transfer-state reports go to the first, every other analytics event to the
    // second.
    std::string transferAnalyticsUrl = kDefaultTransferAnalyticsUrl;
    std::string eventAnalyticsUrl = kDefaultEventAnalyticsUrl;
    // Public keys (the text form `pmx-pack keygen` prints) whose signed release documents are
    // trusted. None: packages are taken as served, unsigned. Any: every package must come with a
    // release document signed by one of them, and every chunk must match its SHA-256.
    std::vector<std::string> trustedKeys;
};

}  // namespace pmx
