#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "file/DirectoryIterator.h"
#include "file/Exception.h"
#include "file/OpenType.h"
#include "file/UnknownException.h"
#include "platform/StandardFolders.h"

namespace pmx::file {

class OperationContext;
class SharedFile;
class Volume;

// Every file and folder operation of the engine. Paths are UTF-8; operations that take a root
// and a path relative to it join them, and refuse relative paths that could leave the root
// ("..", NUL bytes, text that is not UTF-8) with BadPathException. Failures are the file
// exceptions or std::bad_alloc; the NoThrow variants and CanonicalEquals answer false or 0
// instead. Keeps no mutable state of its own: safe from any number of threads. Held by
// reference by everyone; it must outlive the files opened through it only as far as their
// shared operation context, which they co-own.
class Filesystem {
public:
    Filesystem();
    virtual ~Filesystem();
    Filesystem(const Filesystem&) = delete;
    Filesystem& operator=(const Filesystem&) = delete;

    // Opens root/relativePath with the window lower..upper, following no symbolic link below
    // the root (BadPathException for one). With `useContext` the file shares
    // its size claim (see SharedFile::Allocate) with every handle of the same file that this
    // file system opened the same way.
    virtual std::shared_ptr<SharedFile> OpenSharedFile(const std::string& root,
                                                       const std::string& relativePath,
                                                       OpenType type, bool useContext,
                                                       uint64_t lower, uint64_t upper) = 0;
    // Deletes root/relativePath, then every folder between it and the root that became empty;
    // never the root. Returns whether the file was removed.
    virtual bool DeleteSharedFile(const std::string& root, const std::string& relativePath,
                                  bool useContext);
    // The volume holding the canonical form of `path`.
    virtual std::shared_ptr<Volume> GetVolume(const std::string& path) = 0;
    // Whether the path names anything; a status that cannot be determined throws.
    virtual bool Exists(const std::string& path);
    virtual bool ExistsNoThrow(const std::string& path);
    // The absolute form with every link, "." and ".." resolved; the path must exist.
    virtual std::string GetCanonicalPath(const std::string& path);
    virtual bool CanonicalEquals(const std::string& a, const std::string& b);
    // The length of a regular file; BadPathException for anything else.
    virtual uint64_t GetFileSize(const std::string& path);
    virtual uint64_t GetFileSizeNoThrow(const std::string& path);
    // Bytes an unprivileged user may still use on the path's volume.
    virtual uint64_t GetAvailableSpace(const std::string& path);
    // Empty when the platform has none.
    virtual std::string GetDesktopPath() = 0;
    virtual std::string GetApplicationDataPath(ResourceDomain domain) = 0;
    virtual DirectoryIterator Iterator(const std::string& path);
    virtual bool IsExecutableFile(const std::string& root, const std::string& relativePath) = 0;
    virtual bool IsHidden(const std::string& path) = 0;
    // Whether the folder has no entries, not counting hidden ones (nor their contents) when
    // `ignoreHidden` is set.
    virtual bool IsEmpty(const std::string& path, bool ignoreHidden);
    virtual bool AddDirectoryToPath(const std::string& root, const std::string& relativePath);
    // Creates one folder; false when it already existed.
    virtual bool AddDirectory(const std::string& path);
    // Creates the folder and its missing parents; false when it already existed.
    virtual bool AddDirectories(const std::string& path);
    // Creates the folder and its missing parents unless they exist. True when the path is a
    // folder afterwards, whoever made it; throws (with a description naming the path and the
    // reason) when it cannot be made or something other than a folder stands there.
    virtual bool Establish(const std::string& path);
    virtual bool EstablishNoThrow(const std::string& path);
    // Copies a file, symbolic link or bare folder entry to `to`, which must not exist.
    // `useContext` is kept for callers; copies and deletes take no lock, so a long one holds
    // up nothing else.
    virtual void Copy(const std::string& from, const std::string& to, bool useContext);
    // Copies the regular file `from` to root/relativePath, creating missing folders below the
    // root. No link below the root is followed and nothing that exists is replaced, so the copy
    // cannot land outside the root; a failed copy leaves no file behind. Never throws: false on
    // any failure (a file system that cannot confine a copy always answers false).
    virtual bool CopyFileBelowNoThrow(const std::string& from, const std::string& root,
                                      const std::string& relativePath);
    // Moves `from` over `to` in one step on the same volume: a reader of `to` finds the old
    // file or the new one, never a mix.
    virtual void Rename(const std::string& from, const std::string& to);
    // Pushes the folder's entries (a rename into it, say) to the device: only then does the
    // change survive a crash.
    virtual void SyncFolder(const std::string& path) = 0;
    // The bytes a regular file occupies on its volume, at most its length (a sparse file
    // occupies less). 0 for anything else, links included, and on any failure.
    virtual uint64_t GetAllocatedSizeNoThrow(const std::string& path);
    virtual void Symlink(const std::string& target, const std::string& link);
    virtual bool DeleteFromPath(const std::string& root, const std::string& relativePath,
                                bool recursive, bool useContext);
    // Removes the path (with `recursive`, its whole tree); false when nothing was there.
    // `useContext` as for Copy.
    virtual bool Delete(const std::string& path, bool recursive, bool useContext);
    // The one context shared by every file of this file system, whatever the path.
    virtual std::shared_ptr<OperationContext> GetOperationContext(const std::string& path);

    // The one mapping of error numbers to file exceptions (or std::bad_alloc), for file system
    // library failures and, through posix::Error, failed system calls alike; returns normally
    // when `error` holds no error, and an error of another category is UnknownException.
    // Stateless.
    static void ProcessErrorCode(const std::error_code& error);
    // The same, the exception described for people as `failure` ("cannot create the folder
    // '/x'") followed by the system's reason.
    static void ProcessErrorCode(const std::error_code& error, const std::string& failure);

protected:
    // BadPathException for a relative path that could name something outside its root.
    static void CheckRelativePath(const std::string& relativePath);
    // Runs `operation`: file exceptions and std::bad_alloc pass, file system library errors go
    // through ProcessErrorCode, anything else unexpected becomes UnknownException.
    template <typename Operation>
    static auto Guarded(Operation&& operation) -> decltype(operation()) {
        try {
            return operation();
        } catch (const Exception&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::filesystem::filesystem_error& e) {
            ProcessErrorCode(e.code());
            throw UnknownException();
        } catch (...) {
            throw UnknownException();
        }
    }

private:
    const std::shared_ptr<OperationContext> context_;
};

}  // namespace pmx::file
