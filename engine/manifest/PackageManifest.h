#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/manifest/FileManifest.h"
#include "engine/manifest/InputManifest.h"

namespace pmx {

// A package: its identity, its files and the country policy of its version. Filled once by Read,
// then shared read-only (through pointers to const) by every work of the transfer.
class PackageManifest : public InputManifest {
public:
    using FileVector = std::vector<std::shared_ptr<const FileManifest>>;

    virtual const std::string& Id() const = 0;
    virtual const std::string& Name() const = 0;
    virtual const std::string& PartnerId() const = 0;
    virtual const std::string& VersionId() const = 0;
    virtual bool Active() const = 0;
    // Every file, in document order.
    virtual const FileVector& Files() const = 0;
    // The files whose path is the run path.
    virtual const FileVector& SequentialFiles() const = 0;
    // Every other file, in document order.
    virtual const FileVector& ParallelFiles() const = 0;
    virtual const std::string& RunPath() const = 0;
    // The last file whose path is the run path; null if none.
    virtual std::shared_ptr<const FileManifest> RunFile() const = 0;
    virtual bool AllowsCountry(const std::string& countryCode) const = 0;

    // The sum of the files' sizes (a read package guarantees that it fits in 64 bits).
    uint64_t TotalFileSize() const;
};

}  // namespace pmx
