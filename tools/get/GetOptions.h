#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pmx::tools {

// Everything pmx-get needs to fetch (or check) one package into one folder. A plain value.
struct GetOptions {
    std::string partnerId;
    std::string packageId;
    // Empty: the package's current version.
    std::string versionId;
    std::string destPath;
    // Host (with an optional port) of the manifests; empty: the engine's default.
    std::string manifestHost;
    // "http" or "https"; empty: the engine's default (http).
    std::string manifestScheme;
    // PEM file of the certificate authorities https servers must chain to; empty: the system's
    // certificate store.
    std::string caFile;
    // A full URL; empty: the engine's default.
    std::string geolocationUrl;
    // Where analytics events are posted; empty: the engine's defaults.
    std::string analyticsUrl;
    std::optional<int32_t> logMask;
    // Public keys whose release documents are trusted; empty: packages are not checked.
    std::vector<std::string> trustedKeys;
    // Check the files already in the destination instead of downloading.
    bool verify = false;
    // One JSON event per line on standard output instead of the progress display.
    bool json = false;
    bool quiet = false;
};

}  // namespace pmx::tools
