#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "updater/archive/BundleArchiveRules.h"

namespace pmx::tools {

// One download node of the node list.
struct PackNode {
    std::string host;
    uint64_t weight = 1;
    // "http" or "https": how the engine reaches the node.
    std::string scheme = "http";
};

// Everything pmx-pack needs to publish one version of one package. A plain value.
struct PackOptions {
    std::string source;
    std::string output;
    std::string partnerId;
    std::string packageId;
    std::string versionId;
    // The package's display name; the package id when empty.
    std::string name;
    // The file to run, relative to the package root; empty for none.
    std::string runPath;
    uint64_t chunkSize = 1024 * 1024;
    // Where the nodes serve packages; begins and ends with "/".
    std::string nodePath = "/packages/";
    std::vector<PackNode> nodes;
    // "None", "Whitelist" or "Blacklist", with its two-letter codes.
    std::string policy = "None";
    std::vector<std::string> countryCodes;
    // The country the written geolocation answer reports.
    std::string geolocationCountry = "US";
    // Skip symbolic links with a warning instead of refusing the folder.
    bool skipSymlinks = false;
    // The caps an archived bundle must keep: the updater's own.
    updater::BundleArchiveRules::Limits archiveLimits;
    // The private key file that signs the release documents (as `pmx-pack keygen` wrote it);
    // empty for none, and then no release document is written.
    std::string signingKeyFile;
    // The signed release's number and the time its document stops being valid.
    uint64_t releaseNumber = 0;
    std::chrono::system_clock::time_point expires;
};

}  // namespace pmx::tools
