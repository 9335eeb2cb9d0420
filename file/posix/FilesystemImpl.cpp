#include "file/posix/FilesystemImpl.h"

#include <filesystem>
#include <memory>

#include <magic.h>
#include <sys/stat.h>

#include "file/BadPathException.h"
#include "file/InaccessibleException.h"
#include "file/posix/Error.h"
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
    if (!description) throw InaccessibleException();
    return description;
}

// The last component, ignoring trailing separators.
std::string LastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<SharedFile> FilesystemImpl::OpenSharedFile(const std::string& root,
                                                           const std::string& relativePath,
                                                           OpenType type, bool useContext,
                                                           uint64_t lower, uint64_t upper) {
    CheckRelativePath(relativePath);
    return Guarded([&] {
        return std::make_shared<SharedFileImpl>(*this, root, relativePath, type,
                                                useContext ? GetOperationContext(root) : nullptr,
                                                lower, upper);
    });
}

std::shared_ptr<Volume> FilesystemImpl::GetVolume(const std::string& path) {
    const std::string canonical = GetCanonicalPath(path);
    return Guarded([&] { return std::make_shared<VolumeImpl>(canonical); });
}

uint64_t FilesystemImpl::GetFileSize(const std::string& path) {
    const std::string canonical = GetCanonicalPath(path);
    struct stat status {};
    if (stat(canonical.c_str(), &status) != 0) Error::ThrowLastError();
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
    if (LastComponent(path).compare(0, 1, ".") == 0) return true;
    // No hidden flag on this platform; the path must still exist.
    struct stat status {};
    if (stat(GetCanonicalPath(path).c_str(), &status) != 0) Error::ThrowLastError();
    return false;
}

}  // namespace pmx::file::posix
