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

constexpr char kArchiveSuffix[] = ".tar.gz";
constexpr char kBundleSuffix[] = ".app";

struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The path's parts without "." and empty ones; empty for a path the updater refuses.
std::vector<std::string> Parts(const char* name) {
    const std::string path = name ? name : "";
    std::vector<std::string> parts;
    if (path.empty() || path.front() == '/') return parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const auto slash = std::min(path.find('/', begin), path.size());
        const std::string part = path.substr(begin, slash - begin);
        if (part == "..") return {};
        if (!part.empty() && part != ".") parts.push_back(part);
        begin = slash + 1;
    }
    return parts;
}

std::string Join(const std::vector<std::string>& parts, std::size_t from) {
    std::string path;
    for (std::size_t i = from; i < parts.size(); ++i) path += (path.empty() ? "" : "/") + parts[i];
    return path;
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
        const std::string shown = PackException::Quote(name ? name : "");
        const auto parts = Parts(name);
        if (parts.empty()) {
            throw PackException("entry " + shown + " of " + where + " is absolute or has '..'");
        }
        if (bundle.empty()) bundle = parts.front();
        if (parts.front() != bundle || !EndsWith(bundle, kBundleSuffix)) {
            throw PackException("the archive " + where +
                                " must hold exactly one folder named <Name>.app, not " + shown);
        }
        const auto type = archive_entry_filetype(entry);
        const char* symlink = archive_entry_symlink(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        const bool refused = hardlink ? Parts(hardlink).empty() || Parts(hardlink).front() != bundle
                             : type == AE_IFLNK
                                 ? parts.size() < 2 || !updater::BundleListing::LinkStaysInside(
                                                           Join(parts, 1), symlink ? symlink : "")
                                 : type != AE_IFREG && type != AE_IFDIR;
        if (refused || (parts.size() == 1 && type != AE_IFDIR)) {
            throw PackException("entry " + shown + " of " + where +
                                " is a link leaving the bundle or not a file or folder");
        }
    }
    if (bundle.empty()) throw PackException("the archive " + where + " is empty");
    return bundle;
}

}  // namespace pmx::tools
