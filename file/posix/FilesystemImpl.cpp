/*
 * Carries out file operations and answers questions about files with POSIX calls, std::filesystem
 * and libmagic. Methods given a root and a relative path pass the latter to CheckRelativePath
 * first; deletion and copying then split it into names and walk down from the opened root by
 * descriptor. The two NoThrow methods answer false or 0 on failure, where their neighbours report
 * it by exception. The class adds no data members, so each call works with its own descriptors,
 * buffers and libmagic cookie.
 */
#include "file/posix/FilesystemImpl.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/BadPathException.h"
#include "file/InaccessibleException.h"
#include "file/UnknownException.h"
#include "file/posix/Error.h"
#include "file/posix/ScopedDescriptor.h"
#include "file/posix/SharedFileImpl.h"
#include "file/posix/VolumeImpl.h"
#include "platform/Path.h"

namespace pmx::file::posix {

namespace {

struct MagicCloser {
    void operator()(magic_t cookie) const { magic_close(cookie); }
};

// What libmagic says the file is, e.g. "ELF 64-bit LSB pie executable, x86-64, ...".
std::string DescribeFileType(const std::string& path) {
    // A cookie is not thread-safe; one per question keeps callers independent.
    std::unique_ptr<magic_set, MagicCloser> cookie(magic_open(MAGIC_ERROR));
    if (!cookie || magic_load(cookie.get(), nullptr) != 0) throw InaccessibleException();
    const char* description = magic_file(cookie.get(), path.c_str());
    // MAGIC_ERROR makes an unreadable file come back as null here, rather than as a description
    // holding the error text.
    if (!description) throw InaccessibleException();
    // The text belongs to the cookie; it is copied into the returned string before the cookie is
    // closed.
    return description;
}

// The last component, ignoring trailing separators.
std::string LastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    // "/a/b//" has become "/a/b" by now and yields "b"; "/" keeps its one character and yields an
    // empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names of a relative path's parts, without "." and empty ones.
std::vector<std::string> Components(const std::string& relativePath) {
    std::vector<std::string> names;
    // Normalizing turns "a/./x/../b/" into "a/b/", whose trailing separator appears as an empty
    // last component and is dropped. A path such as "." gives an empty list, so callers must check
    // for that before using the last name.
    for (const auto& component : std::filesystem::path(relativePath).lexically_normal()) {
        const std::string name = component.string();
        if (!name.empty() && name != "/" && name != ".") names.push_back(name);
    }
    return names;
}

bool CopyAll(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = read(from, buffer.data(), buffer.size());
        if (count == 0) return true;
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take less than it was given: if 40000 of 65536 bytes are written, the next
        // round sends the remaining 25536. A result of 0 counts as failure, because repeating it
        // might never end.
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = write(to, buffer.data() + done, count - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += written;
        }
    }
}

}  // namespace

std::shared_ptr<SharedFile> FilesystemImpl::OpenSharedFile(const std::string& root,
                                                           const std::string& relativePath,
                                                           OpenType type, bool useContext,
                                                           uint64_t lower, uint64_t upper) {
    CheckRelativePath(relativePath);
    return Guarded([&] {
        // A file opened without a context makes a size claim of its own, so its Allocate and
        // Resize exclude only those of its clones, not those of other handles on the same file.
        return std::make_shared<SharedFileImpl>(*this, root, relativePath, type,
                                                useContext ? GetOperationContext(root) : nullptr,
                                                lower, upper);
    });
}

bool FilesystemImpl::DeleteSharedFile(const std::string& root, const std::string& relativePath,
                                      bool /*useContext*/) {
    CheckRelativePath(relativePath);
    const std::vector<std::string> names = Components(relativePath);
    if (names.empty()) throw BadPathException();  // that would be the root itself
    // Every folder on the way is opened without following a link, so a folder swapped for a
    // link never leads the deletion outside the root.
    std::vector<ScopedDescriptor> folders;
    folders.push_back(ScopedDescriptor::OpenRoot(root));
    if (!folders.back()) Error::ThrowLastError();
    // Afterwards folders[i] is the folder that holds names[i]: for "a/b/f" these are the root, "a"
    // and "a/b". They all stay open because the clean-up below removes the emptied folders through
    // them.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        ScopedDescriptor next = folders.back().FolderBelow({names[i]});
        if (!next) {
            // With a folder on the way missing, the file cannot be there either; that is an
            // answer, not an error.
            if (errno == ENOENT) return false;
            Error::ThrowLastError();
        }
        folders.push_back(std::move(next));
    }
    const bool deleted = folders.back().Remove(names.back());
    // A file that was already gone gives false in the end, but the empty folders above it are
    // still cleared.
    if (!deleted && errno != ENOENT) Error::ThrowLastError();
    // Folders left empty go, nearest first; one with anything in it ends the walk.
    for (std::size_t i = names.size() - 1; i-- > 0;) {
        // For "a/b/f" this removes "b" through "a", then "a" through the root; the root itself
        // stays. AT_REMOVEDIR refuses a folder with entries, so no separate check for emptiness is
        // needed.
        if (!folders[i].Remove(names[i], AT_REMOVEDIR)) break;
    }
    return deleted;
}

std::shared_ptr<Volume> FilesystemImpl::GetVolume(const std::string& path) {
    const std::string canonical = GetCanonicalPath(path);
    return Guarded([&] { return std::make_shared<VolumeImpl>(canonical); });
}

uint64_t FilesystemImpl::GetFileSize(const std::string& path) {
    const std::string canonical = GetCanonicalPath(path);
    struct stat status {};
    if (stat(canonical.c_str(), &status) != 0) Error::ThrowLastError();
    // Folders and devices have an st_size too, but it is not a length of content.
    if (!S_ISREG(status.st_mode)) throw BadPathException();
    return static_cast<uint64_t>(status.st_size);
}

std::string FilesystemImpl::GetDesktopPath() { return StandardFolders::Desktop(); }

std::string FilesystemImpl::GetApplicationDataPath(ResourceDomain domain) {
    const std::string path = StandardFolders::ApplicationData(domain);
    // A fresh account may have no data folder yet; the base-directory convention is to create
    // it (private to the user) rather than fail every log and record below it.
    if (domain == ResourceDomain::User && !path.empty()) {
        std::error_code ignored;
        // The result is true only when the folder was made now, so an existing one keeps its
        // permissions. Errors are ignored and the path is returned anyway; a caller meets the
        // failure when it uses the folder.
        if (std::filesystem::create_directories(path, ignored)) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        }
    }
    return path;
}

bool FilesystemImpl::IsExecutableFile(const std::string& root, const std::string& relativePath) {
    CheckRelativePath(relativePath);
    const std::string path =
        GetCanonicalPath(Guarded([&] { return Path::Join(root, relativePath); }));
    if (Path::Extension(path) == ".sh") return true;
    return DescribeFileType(path).find("executable") != std::string::npos;
}

bool FilesystemImpl::IsHidden(const std::string& path) {
    // Decided by the name alone, without touching the disk: "/x/.cache/" is hidden whether or not
    // it exists.
    if (LastComponent(path).compare(0, 1, ".") == 0) return true;
    // No hidden flag on this platform; the path must still exist.
    struct stat status {};
    if (stat(GetCanonicalPath(path).c_str(), &status) != 0) Error::ThrowLastError();
    return false;
}

bool FilesystemImpl::CopyFileBelowNoThrow(const std::string& from, const std::string& root,
                                          const std::string& relativePath) {
    try {
        CheckRelativePath(relativePath);
        const std::vector<std::string> names = Components(relativePath);
        if (names.empty()) return false;
        const ScopedDescriptor source = ScopedDescriptor::Open(from, O_RDONLY);
        struct stat status {};
        // The check asks the opened descriptor, not the path, so the file checked is the file
        // copied even if the name is replaced meanwhile.
        if (!source || fstat(source.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return false;
        }
        const std::vector<std::string> folders(names.begin(), names.end() - 1);
        const ScopedDescriptor rootFolder = ScopedDescriptor::OpenRoot(root);
        const ScopedDescriptor dir =
            rootFolder ? rootFolder.MakeFolders(folders, 0755) : ScopedDescriptor();
        if (!dir) return false;
        const std::string& leaf = names.back();
        // O_EXCL refuses an existing target, so nothing is overwritten and the removal below runs
        // only after this call has created the file. Only the permission bits are carried over,
        // and the umask may clear some of them.
        const ScopedDescriptor target =
            dir.OpenBelow({leaf}, O_WRONLY | O_CREAT | O_EXCL, status.st_mode & 0777);
        if (!target) return false;
        // Some write errors surface only when the data reaches the disk, so success is reported
        // only after fsync.
        if (CopyAll(source.Get(), target.Get()) && fsync(target.Get()) == 0) return true;
        // Nothing half-copied stays behind; if even that fails there is nothing more to do.
        [[maybe_unused]] const bool removed = dir.Remove(leaf);
        return false;
    } catch (...) {
        return false;
    }
}

void FilesystemImpl::SyncFolder(const std::string& path) {
    const ScopedDescriptor folder = ScopedDescriptor::OpenRoot(path);
    // Syncing a folder makes its entries durable, such as the name of a file just created or
    // renamed in it.
    if (folder && fsync(folder.Get()) == 0) return;
    ProcessErrorCode(std::error_code(errno, std::generic_category()),
                     "cannot sync the folder '" + path + "'");
    throw UnknownException();
}

uint64_t FilesystemImpl::GetAllocatedSizeNoThrow(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    // st_blocks counts units of 512 bytes whatever the volume's block size. A 10-byte file with 8
    // units gives 4096, cut to 10 below; a sparse 1 MiB file with 8 units gives 4096.
    const uint64_t allocated = static_cast<uint64_t>(status.st_blocks) * 512;
    return std::min(allocated, static_cast<uint64_t>(status.st_size));
}

}  // namespace pmx::file::posix
