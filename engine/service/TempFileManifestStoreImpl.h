#pragma once

#include <cstdint>
#include <string>

#include "engine/service/ManifestStoreImpl.h"

namespace pmx {

namespace file {
class Filesystem;
}  // namespace file

// One file per id in a folder. A document is written whole to a new file beside it, flushed to
// the device and renamed over the old one, and the folder is flushed after, so a reader (or the
// next process after a crash or a full disk) finds the old document or the new one, never part of
// one. Ids that are not plain names (letters, digits, "-" and "_") never reach the file system:
// they raise ManifestLocatorException, as a missing document does.
//
// Thread-safety: no state of its own; writes of one id must be ordered by the caller.
class TempFileManifestStoreImpl : public ManifestStoreImpl {
public:
    // A document longer than this is not one of ours and is not read.
    static constexpr uint64_t kMaxDocumentBytes = 64 * 1024;

    TempFileManifestStoreImpl(std::string folder, file::Filesystem& filesystem);

    // ManifestLocatorException when the document is missing, ManifestStreamException when it
    // cannot be read or is too long.
    void ReadManifestStream(const std::string& id, std::stringstream& out) override;
    // ManifestStreamException, saying which file and why, when the document cannot be written
    // or is too long to be read back; the old one then stays. Once written, the document and
    // its name are on the device.
    void WriteManifestStream(std::stringstream& in, const std::string& id) override;
    bool Delete(const std::string& id) override;

protected:
    // The document's file name within the folder.
    virtual std::string GetFilename(const std::string& id) const = 0;

private:
    // ManifestLocatorException unless `id` is a plain name.
    std::string CheckedFilename(const std::string& id) const;
    void WriteWhole(const std::string& temporary, const std::string& text);
    void DeleteTemporary(const std::string& temporary);

    const std::string folder_;
    file::Filesystem& filesystem_;
};

}  // namespace pmx
