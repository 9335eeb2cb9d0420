#pragma once

#include <memory>

#include "engine/manifest/PackageManifest.h"
#include "engine/manifest/PackageVersionManifest.h"

namespace pmx {

// The package manifest document: root element `package` with id, name, partnerId, versionId,
// run, isActive, an optional `version` and the `files` list. Every file needs a destination of
// its own: two paths that resolve to one place ("a/b", "./a/b", "a//b"), or a file whose path is
// the folder of another, reject the document; paths are kept as written. Read is applied once
// to a new object; a failed read leaves it half-filled, to be discarded.
class StandardPackageManifest : public PackageManifest {
public:
    StandardPackageManifest() = default;

    void Read(const boost::property_tree::ptree& tree) override;

    const std::string& Id() const override { return id_; }
    const std::string& Name() const override { return name_; }
    const std::string& PartnerId() const override { return partnerId_; }
    const std::string& VersionId() const override { return versionId_; }
    bool Active() const override { return active_; }
    const FileVector& Files() const override { return files_; }
    const FileVector& SequentialFiles() const override { return sequentialFiles_; }
    const FileVector& ParallelFiles() const override { return parallelFiles_; }
    const std::string& RunPath() const override { return runPath_; }
    std::shared_ptr<const FileManifest> RunFile() const override { return runFile_; }
    bool AllowsCountry(const std::string& countryCode) const override;

    // The version entry, null if the document has none.
    const PackageVersionManifest* Version() const { return version_.get(); }

private:
    void ReadIdentity(const boost::property_tree::ptree& package);
    void ReadFiles(const boost::property_tree::ptree& package);
    void SplitFiles();
    void CheckConsistency() const;
    void CheckDestinations() const;

    std::string id_;
    std::string name_;
    std::string partnerId_;
    std::string versionId_;
    std::string runPath_;
    bool active_ = true;
    std::shared_ptr<const FileManifest> runFile_;
    FileVector files_;
    FileVector sequentialFiles_;
    FileVector parallelFiles_;
    std::unique_ptr<PackageVersionManifest> version_;
};

}  // namespace pmx
