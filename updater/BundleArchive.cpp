#include "updater/BundleArchive.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updater/InstallException.h"
#include "updater/signature/BundleListing.h"

namespace pmx::updater {
namespace {

constexpr std::size_t kReadBlockBytes = 1 << 16;

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct DiskFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct FdClose {
    void operator()(const int* fd) const {
        ::close(*fd);
        delete fd;
    }
};

[[noreturn]] void Fail(const std::string& message) { throw InstallException(message); }

std::string Describe(const char* name) { return BundleListing::Escape(name ? name : ""); }

std::string LibraryError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The parts of an entry's path inside the bundle, the bundle's name first; fails for an
// absolute path, a ".." part, or a path outside the bundle. Empty for "." alone.
std::vector<std::string> BundleParts(const char* name, const std::string& bundleName) {
    const std::string path = name ? name : "";
    auto parts = BundleListing::SafeParts(path);
    if (parts.empty()) {
        // "." or "./" alone names the archive's own top and is skipped.
        const bool dotOnly = !path.empty() && path.front() != '/' &&
                             path.find_first_not_of("./") == std::string::npos &&
                             path.find("..") == std::string::npos;
        if (!dotOnly) Fail("absolute path or '..': " + Describe(name));
        return parts;
    }
    if (parts.front() != bundleName) {
        Fail("entry outside the bundle " + BundleListing::Escape(bundleName) + ": " +
             Describe(name));
    }
    return parts;
}

// One archive being unpacked; keeps what the checks of later entries need.
class Extraction {
public:
    Extraction(const std::string& folder, const std::string& bundleName,
               const BundleArchive::Limits& limits)
        : folder_(folder), bundleName_(bundleName), limits_(limits) {}

    void Run(archive* reader, archive* writer) {
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF) break;
            if (status != ARCHIVE_OK) Fail("unreadable archive: " + LibraryError(reader));
            if (++entries_ > limits_.maxEntries) {
                Fail("more than " + std::to_string(limits_.maxEntries) + " entries");
            }
            if (Prepare(entry)) Write(reader, writer, entry);
        }
        if (archive_write_close(writer) != ARCHIVE_OK) {
            Fail("cannot finish unpacking: " + LibraryError(writer));
        }
        struct stat info {};
        if (::lstat((folder_ + "/" + bundleName_).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            Fail("the archive holds no bundle " + BundleListing::Escape(bundleName_));
        }
    }

private:
    // Checks the entry and points it into the folder; false for an entry that is only ".".
    bool Prepare(archive_entry* entry) {
        const char* name = archive_entry_pathname(entry);
        const auto parts = BundleParts(name, bundleName_);
        if (parts.empty()) return false;
        const std::string relative = BundleListing::JoinParts(parts);
        const auto type = archive_entry_filetype(entry);
        // A folder may be named again; anything else named twice could replace a checked entry.
        const auto [earlier, isNew] = folders_.emplace(relative, type == AE_IFDIR);
        if (!isNew && !(earlier->second && type == AE_IFDIR)) {
            Fail("entry named twice: " + Describe(name));
        }
        if (const char* link = archive_entry_hardlink(entry)) {
            const std::string target = BundleListing::JoinParts(BundleParts(link, bundleName_));
            if (regularFiles_.count(target) == 0) {
                Fail("hard link to something not unpacked before: " + Describe(name));
            }
            archive_entry_set_hardlink(entry, (folder_ + "/" + target).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (parts.size() < 2 || !BundleListing::LinkStaysInside(
                                        BundleListing::JoinParts(parts, 1), target ? target : "")) {
                Fail("symbolic link leaving the bundle: " + Describe(name));
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            Fail("neither file, folder nor link: " + Describe(name));
        }
        if (parts.size() == 1 && type != AE_IFDIR) {
            Fail("the bundle is not a folder: " + Describe(name));
        }
        if (type == AE_IFREG) regularFiles_.insert(relative);
        const mode_t owner = type == AE_IFDIR ? S_IRWXU : (S_IRUSR | S_IWUSR);
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | owner);
        if (archive_entry_size_is_set(entry) &&
            static_cast<uint64_t>(archive_entry_size(entry)) > limits_.maxBytes - bytes_) {
            Fail("more than " + std::to_string(limits_.maxBytes) + " bytes unpacked");
        }
        archive_entry_set_pathname(entry, (folder_ + "/" + relative).c_str());
        return true;
    }

    void Write(archive* reader, archive* writer, archive_entry* entry) {
        const std::string name = Describe(archive_entry_pathname(entry));
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            Fail("cannot unpack " + name + ": " + LibraryError(writer));
        }
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        uint64_t end = 0;
        int status;
        while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
            // A sparse entry counts with its holes: its apparent size is what a reader sees.
            end = std::max(end, static_cast<uint64_t>(offset) + size);
            if (end > limits_.maxBytes - bytes_) {
                Fail("more than " + std::to_string(limits_.maxBytes) + " bytes unpacked");
            }
            if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
                Fail("cannot write " + name + ": " + LibraryError(writer));
            }
        }
        if (status != ARCHIVE_EOF) Fail("unreadable archive: " + LibraryError(reader));
        bytes_ += end;
        if (archive_write_finish_entry(writer) != ARCHIVE_OK) {
            Fail("cannot unpack " + name + ": " + LibraryError(writer));
        }
    }

    const std::string folder_;
    const std::string bundleName_;
    const BundleArchive::Limits limits_;
    uint64_t entries_ = 0;
    uint64_t bytes_ = 0;
    std::set<std::string> regularFiles_;
    // Every path unpacked so far: true for a folder.
    std::map<std::string, bool> folders_;
};

}  // namespace

void BundleArchive::Extract(const std::string& archivePath, const std::string& folder,
                            const std::string& bundleName, const Limits& limits) {
    const int fd = ::open(archivePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Fail("cannot open the archive: " + std::string(std::strerror(errno)));
    const std::unique_ptr<const int, FdClose> closer(new int(fd));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) Fail("the archive is not a file");

    const std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    const std::unique_ptr<archive, DiskFree> writer(archive_write_disk_new());
    if (!reader || !writer) throw std::bad_alloc();
    // Absolute paths are refused before libarchive sees an entry: every entry is then made
    // absolute below `folder`, which its own absolute-path check would refuse.
    const int options = ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                        ARCHIVE_EXTRACT_NO_OVERWRITE;
    if (archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
        archive_write_disk_set_options(writer.get(), options) != ARCHIVE_OK) {
        Fail("cannot set up unpacking: " + LibraryError(reader.get()));
    }
    if (archive_read_open_fd(reader.get(), fd, kReadBlockBytes) != ARCHIVE_OK) {
        Fail("unreadable archive: " + LibraryError(reader.get()));
    }
    Extraction(folder, bundleName, limits).Run(reader.get(), writer.get());
}

}  // namespace pmx::updater
