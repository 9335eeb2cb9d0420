#include "engine/manifest/StandardPackageManifest.h"

#include <limits>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestException.h"
#include "engine/manifest/ManifestFields.h"
#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/StandardFileManifest.h"

namespace pmx {

void StandardPackageManifest::Read(const boost::property_tree::ptree& tree) {
    try {
        const auto& package = ManifestFields::Child(tree, "package");
        ReadIdentity(package);
        ReadFiles(package);
    } catch (const ManifestException&) {
        throw ManifestParseException();
    }
    if (id_.empty() || name_.empty() || partnerId_.empty() || versionId_.empty()) {
        throw ManifestParseException();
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
    if (!runPath_.empty() && !runFile_) throw ManifestParseException();
    if (version_ && (version_->Id() != versionId_ || version_->Run() != runPath_)) {
        throw ManifestParseException();
    }
    // The total is what progress and the free-space check rely on: it must not wrap.
    uint64_t total = 0;
    for (const auto& file : files_) {
        if (file->FileSize() > std::numeric_limits<uint64_t>::max() - total)
            throw ManifestParseException();
        total += file->FileSize();
    }
}

}  // namespace pmx
