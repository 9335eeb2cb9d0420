#include "updater/BundleArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/posix/ScopedDescriptor.h"
#include "updater/InstallException.h"
#include "updater/archive/BundleArchiveRules.h"
#include "updater/signature/BundleListing.h"

namespace pmx::updater {

using file::posix::ScopedDescriptor;

namespace {

constexpr std::size_t kReadBlockBytes = 1 << 16;

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

[[noreturn]] void Fail(const std::string& message) { throw InstallException(message); }

std::string Describe(const char* name) { return BundleListing::Escape(name ? name : ""); }

std::string LibraryError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The mode an entry gets, set exactly rather than through the process umask (which other
// threads rely on and which may not be changed here): group and others may read and enter
// what the archive lets them, never write; no set-id or sticky bit; the owner may always read
// and write, and enter folders, so that a refused bundle can be removed.
mode_t EntryMode(mode_t requested, bool folder) {
    return (requested & 0755) | (folder ? S_IRWXU : (S_IRUSR | S_IWUSR));
}

// Folders the archive only implies get the mode a plain folder entry would.
constexpr mode_t kImpliedFolderMode = 0755;

// One archive being unpacked; keeps what the checks of later entries need. Every entry is
// created relative to opened folders, without following any link, and never over anything.
class Extraction {
public:
    Extraction(ScopedDescriptor folder, const std::string& bundleName,
               const BundleArchive::Limits& limits)
        : folder_(std::move(folder)), bundleName_(bundleName), rules_(bundleName, limits) {}

    void Run(archive* reader) {
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF) break;
            if (status != ARCHIVE_OK) Fail("unreadable archive: " + LibraryError(reader));
            if (const auto refusal = rules_.Refusal(entry); !refusal.empty()) Fail(refusal);
            const auto parts = rules_.Parts(archive_entry_pathname(entry));
            if (!parts.empty()) Write(reader, entry, parts);
        }
        struct stat info {};
        if (!folder_.Status(bundleName_, info) || !S_ISDIR(info.st_mode)) {
            Fail("the archive holds no bundle " + BundleListing::Escape(bundleName_));
        }
    }

private:
    void Write(archive* reader, archive_entry* entry, const std::vector<std::string>& parts) {
        const std::string name = Describe(archive_entry_pathname(entry));
        const ScopedDescriptor parent = Parent(parts, name);
        const char* leaf = parts.back().c_str();
        const mode_t perm = archive_entry_perm(entry);
        if (const char* link = archive_entry_hardlink(entry)) {
            const auto target = rules_.Parts(link);
            const ScopedDescriptor targetParent =
                folder_.FolderBelow(std::vector<std::string>(target.begin(), target.end() - 1));
            if (!targetParent ||
                ::linkat(targetParent.Get(), target.back().c_str(), parent.Get(), leaf, 0) != 0) {
                Fail("cannot unpack " + name + ": " + std::strerror(errno));
            }
            RefuseData(reader, entry);
        } else if (archive_entry_filetype(entry) == AE_IFLNK) {
            if (::symlinkat(archive_entry_symlink(entry), parent.Get(), leaf) != 0) {
                Fail("cannot unpack " + name + ": " + std::strerror(errno));
            }
            RefuseData(reader, entry);
        } else if (archive_entry_filetype(entry) == AE_IFDIR) {
            MakeFolder(parent, leaf, EntryMode(perm, true), name);
            RefuseData(reader, entry);
        } else {
            const ScopedDescriptor file =
                parent.OpenBelow({leaf}, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
            if (!file) Fail("cannot unpack " + name + ": " + std::strerror(errno));
            WriteData(reader, entry, file, name);
            if (::fchmod(file.Get(), EntryMode(perm, false)) != 0) {
                Fail("cannot set the mode of " + name + ": " + std::strerror(errno));
            }
        }
    }

    // The folder that holds the entry, its missing folders created on the way.
    ScopedDescriptor Parent(const std::vector<std::string>& parts, const std::string& name) {
        ScopedDescriptor at = folder_.FolderBelow({});
        for (std::size_t i = 0; at && i + 1 < parts.size(); ++i) {
            at = MakeFolder(at, parts[i].c_str(), kImpliedFolderMode, name, false);
        }
        if (!at) Fail("cannot unpack " + name + ": " + std::strerror(errno));
        return at;
    }

    // The folder `leaf` in `parent`, created when missing; its mode set when created or when
    // `named` (the archive names it).
    static ScopedDescriptor MakeFolder(const ScopedDescriptor& parent, const char* leaf,
                                       mode_t mode, const std::string& name, bool named = true) {
        bool created = false;
        ScopedDescriptor folder = parent.MakeFolder(leaf, S_IRWXU, &created);
        if (!folder && (errno == ELOOP || errno == ENOTDIR)) {
            Fail(BundleArchiveRules::ThroughLinkRefusal(name) + ": " + std::strerror(errno));
        }
        if (!folder) Fail("cannot unpack " + name + ": " + std::strerror(errno));
        if ((created || named) && ::fchmod(folder.Get(), mode) != 0) {
            Fail("cannot set the mode of " + name + ": " + std::strerror(errno));
        }
        return folder;
    }

    void WriteData(archive* reader, archive_entry* entry, const ScopedDescriptor& file,
                   const std::string& name) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        uint64_t end = 0;
        int status;
        while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
            // A sparse entry counts with its holes: its apparent size is what a reader sees.
            end = std::max(end, static_cast<uint64_t>(offset) + size);
            if (const auto refusal = rules_.DataRefusal(end); !refusal.empty()) Fail(refusal);
            WriteAt(file, static_cast<const char*>(block), size, offset, name);
        }
        if (status != ARCHIVE_EOF) Fail("unreadable archive: " + LibraryError(reader));
        if (archive_entry_size_is_set(entry)) {
            end = std::max(end, static_cast<uint64_t>(archive_entry_size(entry)));
        }
        // A hole at the end is written by the length alone.
        if (::ftruncate(file.Get(), static_cast<off_t>(end)) != 0) {
            Fail("cannot write " + name + ": " + std::strerror(errno));
        }
        rules_.AddData(end);
    }

    static void WriteAt(const ScopedDescriptor& file, const char* data, std::size_t size,
                        la_int64_t offset, const std::string& name) {
        while (size > 0) {
            const ssize_t wrote = ::pwrite(file.Get(), data, size, offset);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) Fail("cannot write " + name + ": " + std::strerror(errno));
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
            offset += wrote;
        }
    }

    static void RefuseData(archive* reader, archive_entry* entry) {
        if (const auto refusal = BundleArchiveRules::NoDataRefusal(reader, entry);
            !refusal.empty()) {
            Fail(refusal);
        }
    }

    const ScopedDescriptor folder_;
    const std::string bundleName_;
    BundleArchiveRules rules_;
};

}  // namespace

void BundleArchive::Extract(const std::string& archivePath, const std::string& folder,
                            const std::string& bundleName, const Limits& limits) {
    const ScopedDescriptor archiveFile = ScopedDescriptor::Open(archivePath, O_RDONLY | O_NOFOLLOW);
    if (!archiveFile) Fail("cannot open the archive: " + std::string(std::strerror(errno)));
    struct stat info {};
    if (::fstat(archiveFile.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        Fail("the archive is not a file");
    ScopedDescriptor target = ScopedDescriptor::OpenFolder(folder);
    if (!target) {
        Fail("cannot open " + BundleListing::Escape(folder) + ": " + std::strerror(errno));
    }

    const std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader) throw std::bad_alloc();
    if (archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
        Fail("cannot set up unpacking: " + LibraryError(reader.get()));
    }
    if (archive_read_open_fd(reader.get(), archiveFile.Get(), kReadBlockBytes) != ARCHIVE_OK) {
        Fail("unreadable archive: " + LibraryError(reader.get()));
    }
    Extraction(std::move(target), bundleName, limits).Run(reader.get());
}

}  // namespace pmx::updater
