#include "tools/pack/BundleArchiveSource.h"

#include <memory>
#include <new>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "tools/pack/PackException.h"
#include "updater/signature/BundleListing.h"

namespace pmx::tools {
namespace {

using updater::BundleListing;

constexpr char kArchiveSuffix[] = ".tar.gz";
constexpr char kBundleSuffix[] = ".app";

struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "." or "./": the archive's own top, which the updater skips.
bool IsDotOnly(const std::string& path) {
    return !path.empty() && path.front() != '/' &&
           path.find_first_not_of("./") == std::string::npos &&
           path.find("..") == std::string::npos;
}

// A folder, a file, a hard link into the bundle, or a link that stays inside it; the bundle
// itself (parts.size() == 1) only as a folder.
bool IsAllowed(archive_entry* entry, const std::vector<std::string>& parts) {
    const auto type = archive_entry_filetype(entry);
    if (parts.size() == 1) return type == AE_IFDIR;
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        const auto target = BundleListing::SafeParts(hardlink);
        return !target.empty() && target.front() == parts.front();
    }
    if (type == AE_IFLNK) {
        const char* symlink = archive_entry_symlink(entry);
        return BundleListing::LinkStaysInside(BundleListing::JoinParts(parts, 1),
                                              symlink ? symlink : "");
    }
    return type == AE_IFREG || type == AE_IFDIR;
}

}  // namespace

bool BundleArchiveSource::IsArchiveName(const std::string& path) {
    return EndsWith(path, kArchiveSuffix);
}

std::string BundleArchiveSource::Check(const std::string& path) {
    const std::string where = PackException::Quote(path);
    const std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    if (!reader) throw std::bad_alloc();
    if (archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
        const char* why = archive_error_string(reader.get());
        throw PackException("cannot read the archive " + where + ": " + (why ? why : "?"));
    }
    std::string bundle;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        const char* name = status == ARCHIVE_OK ? archive_entry_pathname(entry) : nullptr;
        if (status != ARCHIVE_OK || archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
            const char* why = archive_error_string(reader.get());
            throw PackException("the archive " + where + " is damaged: " + (why ? why : "?"));
        }
        const std::string path = name ? name : "";
        const std::string shown = PackException::Quote(path);
        const auto parts = BundleListing::SafeParts(path);
        if (parts.empty() && IsDotOnly(path)) continue;
        if (parts.empty()) {
            throw PackException("entry " + shown + " of " + where + " is absolute or has '..'");
        }
        if (bundle.empty()) bundle = parts.front();
        if (parts.front() != bundle || !EndsWith(bundle, kBundleSuffix)) {
            throw PackException("the archive " + where +
                                " must hold exactly one folder named <Name>.app, not " + shown);
        }
        if (!IsAllowed(entry, parts)) {
            throw PackException("entry " + shown + " of " + where +
                                " is a link leaving the bundle or not a file or folder");
        }
    }
    if (bundle.empty()) throw PackException("the archive " + where + " is empty");
    return bundle;
}

}  // namespace pmx::tools
