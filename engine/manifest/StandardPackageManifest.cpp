#include "engine/manifest/StandardPackageManifest.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestException.h"
#include "engine/manifest/ManifestFields.h"
#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/StandardFileManifest.h"

namespace pmx {

namespace {

// The path as the file system resolves it, for comparison only: empty and "." components
// dropped, components joined by NUL. NUL sorts below every character a path may hold, so a
// folder's key sorts right before the keys of the files below it.
std::string DestinationKey(std::string_view path) {
    std::string key;
    while (!path.empty()) {
        const size_t end = std::min(path.find('/'), path.size());
        const std::string_view component = path.substr(0, end);
        path.remove_prefix(std::min(end + 1, path.size()));
        if (component.empty() || component == ".") continue;
        if (!key.empty()) key += '\0';
        key += component;
    }
    return key;
}

// True when `key` is `folderKey` or a file below it.
bool IsSameOrBelow(const std::string& key, const std::string& folderKey) {
    return key.compare(0, folderKey.size(), folderKey) == 0 &&
           (key.size() == folderKey.size() || key[folderKey.size()] == '\0');
}

}  // namespace

void StandardPackageManifest::Read(const boost::property_tree::ptree& tree) {
    try {
        const auto& package = ManifestFields::Child(tree, "package");
        ReadIdentity(package);
        ReadFiles(package);
    } catch (const ManifestException& e) {
        throw ManifestParseException(e.what());
    }
    if (id_.empty() || name_.empty() || partnerId_.empty() || versionId_.empty()) {
        throw ManifestParseException("the package's id, name, partnerId or versionId is empty");
    }
    SplitFiles();
    CheckConsistency();
}

void StandardPackageManifest::ReadIdentity(const boost::property_tree::ptree& package) {
    id_ = ManifestFields::Text(package, "id");
    name_ = ManifestFields::Text(package, "name");
    partnerId_ = ManifestFields::Text(package, "partnerId");
    versionId_ = ManifestFields::Text(package, "versionId");
    runPath_ = ManifestFields::TextOr(package, "run", "");
    // Only an explicit "false" or "0" disables a package.
    const auto* active = ManifestFields::Find(package, "isActive");
    active_ = active == nullptr || ManifestFields::ParseBoolean(active->data()).value_or(true);
    version_.reset();
    if (const auto* version = ManifestFields::Find(package, "version")) {
        version_ = std::make_unique<PackageVersionManifest>(*version);
    }
}

void StandardPackageManifest::ReadFiles(const boost::property_tree::ptree& package) {
    files_.clear();
    // Comments, attributes and foreign elements are all children too, and all rejected.
    for (const auto& [name, file] : ManifestFields::Child(package, "files")) {
        if (name != "file") throw ManifestParseException();
        files_.push_back(std::make_shared<StandardFileManifest>(file));
    }
}

bool StandardPackageManifest::AllowsCountry(const std::string& countryCode) const {
    return !version_ || version_->AllowsCountry(countryCode);
}

void StandardPackageManifest::SplitFiles() {
    runFile_.reset();
    sequentialFiles_.clear();
    parallelFiles_.clear();
    for (const auto& file : files_) {
        if (file->Path() == runPath_) {
            runFile_ = file;
            sequentialFiles_.push_back(file);
        } else {
            parallelFiles_.push_back(file);
        }
    }
}

void StandardPackageManifest::CheckConsistency() const {
    if (!runPath_.empty() && !runFile_) {
        throw ManifestParseException("the run path '" + runPath_ +
                                     "' names no file of the package");
    }
    if (version_ && (version_->Id() != versionId_ || version_->Run() != runPath_)) {
        throw ManifestParseException(
            "the version entry's id or run path differs from the package's");
    }
    CheckDestinations();
    // The total is what progress and the free-space check rely on: it must not wrap.
    uint64_t total = 0;
    for (const auto& file : files_) {
        if (file->FileSize() > std::numeric_limits<uint64_t>::max() - total)
            throw ManifestParseException("the files' sizes add up to more than 2^64 bytes");
        total += file->FileSize();
    }
}

// Two files written to one place would overwrite each other's chunks, and a file cannot also be
// the folder of another: either way the transfer could never verify.
void StandardPackageManifest::CheckDestinations() const {
    std::vector<std::string> keys;
    keys.reserve(files_.size());
    for (const auto& file : files_) {
        keys.push_back(DestinationKey(file->Path()));
        // "." and the like name the destination folder itself.
        if (keys.back().empty()) {
            throw ManifestParseException("the file path '" + file->Path() +
                                         "' names the destination folder itself");
        }
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 1; i < keys.size(); ++i) {
        if (IsSameOrBelow(keys[i], keys[i - 1])) {
            throw ManifestParseException(
                "two files of the package are written to one place, or "
                "one below the other");
        }
    }
}

}  // namespace pmx
