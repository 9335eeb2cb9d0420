#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file/Filesystem.h"

namespace pmx::file::posix {

// The file system on POSIX (Linux): descriptors, statfs and sysfs for volumes, libmagic for
// file types, XDG folders. Thread-safe like Filesystem.
class FilesystemImpl : public Filesystem {
public:
    std::shared_ptr<SharedFile> OpenSharedFile(const std::string& root,
                                               const std::string& relativePath, OpenType type,
                                               bool useContext, uint64_t lower,
                                               uint64_t upper) override;
    // Walks to the file without following any link below the root (BadPathException for one)
    // and unlinks it relative to its opened folder.
    bool DeleteSharedFile(const std::string& root, const std::string& relativePath,
                          bool useContext) override;
    std::shared_ptr<Volume> GetVolume(const std::string& path) override;
    uint64_t GetFileSize(const std::string& path) override;
    bool CopyFileBelowNoThrow(const std::string& from, const std::string& root,
                              const std::string& relativePath) override;
    uint64_t GetAllocatedSizeNoThrow(const std::string& path) override;
    void SyncFolder(const std::string& path) override;
    std::string GetDesktopPath() override;
    std::string GetApplicationDataPath(ResourceDomain domain) override;
    // Scripts named *.sh are executable without looking; otherwise the file's type as libmagic
    // describes it decides. InaccessibleException when the type cannot be determined.
    bool IsExecutableFile(const std::string& root, const std::string& relativePath) override;
    // Names starting with "." are hidden; other paths must exist.
    bool IsHidden(const std::string& path) override;
};

}  // namespace pmx::file::posix
