/*
 * Decides, entry by entry in archive order, whether a bundle archive may be unpacked, without
 * writing anything itself. Refusal comes first for each entry, and once only: it counts the entry,
 * settles the bundle's name if none was given, and records what later duplicate, hard link and
 * placement checks look up. The caller reports unpacked bytes through AddData or AddSkippedData,
 * and the byte cap is measured against that running total. The checks answer with a text, empty
 * when there is nothing against the entry.
 */
#include "updater/archive/BundleArchiveRules.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <archive.h>
#include <archive_entry.h>

#include "updater/signature/BundleListing.h"

namespace pmx::updater {
namespace {

// Names come from the archive and may hold line breaks or other control characters, so messages
// show them escaped; a null name shows as nothing.
std::string Describe(const char* name) { return BundleListing::Escape(name ? name : ""); }

// "." or "./" alone names the archive's own top and is skipped.
bool IsDotOnly(const std::string& path) {
    // SafeParts gives no parts for "./" and for "a/.." alike; this tells them apart. "./." passes,
    // while "/" and ".." do not.
    return !path.empty() && path.front() != '/' &&
           path.find_first_not_of("./") == std::string::npos &&
           path.find("..") == std::string::npos;
}

std::string BytesCap(uint64_t maxBytes) {
    return "more than " + std::to_string(maxBytes) + " bytes unpacked";
}

}  // namespace

BundleArchiveRules::BundleArchiveRules(std::string bundleName, Limits limits)
    : bundleName_(std::move(bundleName)), limits_(limits) {}

std::string BundleArchiveRules::Refusal(archive_entry* entry) {
    // Counted before any other check, so a "." entry uses up the cap as well. With a cap of 2 the
    // third call is refused.
    if (++entries_ > limits_.maxEntries) {
        return "more than " + std::to_string(limits_.maxEntries) + " entries";
    }
    const char* name = archive_entry_pathname(entry);
    std::vector<std::string> parts;
    // No refusal and no parts means the "." entry, which is allowed and leaves nothing to record.
    if (auto refusal = PartsRefusal(name, parts); !refusal.empty() || parts.empty()) {
        return refusal;
    }
    // Joining the parts again drops "." and doubled slashes, so "A.app/./x" and "A.app//x" count
    // as the same name.
    const std::string relative = BundleListing::JoinParts(parts);
    const auto type = archive_entry_filetype(entry);
    // A folder may be named again; anything else named twice could replace a checked entry.
    const auto [earlier, isNew] = named_.emplace(relative, type == AE_IFDIR);
    // emplace keeps the earlier record, so this passes a folder after a folder but refuses a file
    // after a folder or a folder after a file.
    if (!isNew && !(earlier->second && type == AE_IFDIR)) {
        return "entry named twice: " + Describe(name);
    }
    if (auto refusal = TypeRefusal(entry, parts); !refusal.empty()) return refusal;
    // A hard link typed as a regular file is recorded here too, and so may itself be the target of
    // a later hard link.
    if (type == AE_IFREG) regularFiles_.insert(relative);
    // Compares with the room left instead of adding, so a huge declared size cannot overflow the
    // sum. With a cap of 100 and 60 bytes counted, 40 more pass and 41 are refused.
    if (archive_entry_size_is_set(entry) &&
        static_cast<uint64_t>(archive_entry_size(entry)) > limits_.maxBytes - bytes_) {
        return BytesCap(limits_.maxBytes);
    }
    return "";
}

std::vector<std::string> BundleArchiveRules::Parts(const char* name) const {
    // Relies on the name that Refusal settled: while the bundle's name is still empty, no path
    // matches and the result is empty.
    auto parts = BundleListing::SafeParts(name ? name : "");
    if (!parts.empty() && parts.front() != bundleName_) return {};
    return parts;
}

std::string BundleArchiveRules::DataRefusal(uint64_t end) const {
    return end > limits_.maxBytes - bytes_ ? BytesCap(limits_.maxBytes) : "";
}

// Must not take the total past maxBytes, because the caps are checked against maxBytes - bytes_,
// which would wrap round. Ask DataRefusal first.
void BundleArchiveRules::AddData(uint64_t bytes) { bytes_ += bytes; }

bool BundleArchiveRules::CarriesData(archive_entry* entry) {
    return archive_entry_hardlink(entry) == nullptr && archive_entry_filetype(entry) == AE_IFREG;
}

std::string BundleArchiveRules::NoDataRefusal(archive* reader, archive_entry* entry) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status;
    // Empty blocks are passed over. Any status other than OK and end of data, a warning included,
    // ends the loop and is reported as unreadable.
    while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
        if (size > 0) {
            return "data in an entry that is not a file: " +
                   Describe(archive_entry_pathname(entry));
        }
    }
    if (status == ARCHIVE_EOF) return "";
    const char* why = archive_error_string(reader);
    return "unreadable archive: " + std::string(why ? why : "unknown error");
}

void BundleArchiveRules::AddSkippedData(archive_entry* entry) {
    if (CarriesData(entry) && archive_entry_size_is_set(entry)) {
        AddData(static_cast<uint64_t>(archive_entry_size(entry)));
    }
}

std::string BundleArchiveRules::PlacementRefusal(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    const auto parts = Parts(name);
    std::vector<std::string> folder;
    // Looks at the folders above the entry only: for "A.app/x/y" these are "A.app" and "A.app/x".
    // They are remembered even when no entry named them.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder.push_back(parts[i]);
        const std::string path = BundleListing::JoinParts(folder);
        const auto named = named_.find(path);
        if (named != named_.end() && !named->second) return ThroughLinkRefusal(Describe(name));
        madeFolders_.insert(path);
    }
    // Catches a file "A.app/x" that follows "A.app/x/y": no entry named "A.app/x" before, so the
    // duplicate check lets it through.
    if (!parts.empty() && archive_entry_filetype(entry) != AE_IFDIR &&
        madeFolders_.count(BundleListing::JoinParts(parts)) != 0) {
        // What creating a file, link or hard link over that folder says.
        return "cannot unpack " + Describe(name) + ": " + std::strerror(EEXIST);
    }
    return "";
}

std::string BundleArchiveRules::ThroughLinkRefusal(const std::string& shownName) {
    return "cannot unpack " + shownName + " through a symbolic link or a file";
}

// Fills `parts`; fails for an absolute path, a ".." part, or a path outside the bundle.
// `parts` stays empty for "." alone.
std::string BundleArchiveRules::PartsRefusal(const char* name, std::vector<std::string>& parts) {
    const std::string path = name ? name : "";
    parts = BundleListing::SafeParts(path);
    if (parts.empty()) return IsDotOnly(path) ? "" : "absolute path or '..': " + Describe(name);
    // The first entry with a real path settles the name. A hard link's target comes through here
    // only after its own entry's path did.
    if (bundleName_.empty()) bundleName_ = parts.front();
    if (parts.front() != bundleName_) {
        return "entry outside the bundle " + BundleListing::Escape(bundleName_) + ": " +
               Describe(name);
    }
    return "";
}

std::string BundleArchiveRules::TypeRefusal(archive_entry* entry,
                                            const std::vector<std::string>& parts) {
    const char* name = archive_entry_pathname(entry);
    const auto type = archive_entry_filetype(entry);
    // Asked before the type, since a hard link's entry can be typed as a regular file.
    if (const char* link = archive_entry_hardlink(entry)) {
        std::vector<std::string> target;
        if (auto refusal = PartsRefusal(link, target); !refusal.empty()) return refusal;
        if (regularFiles_.count(BundleListing::JoinParts(target)) == 0) {
            return "hard link to something not unpacked before: " + Describe(name);
        }
    } else if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        // Dropping the bundle's name makes the depth count from inside it: the link "A.app/x/l" is
        // checked as "x/l", so "../y" passes and "../../y" does not.
        if (parts.size() < 2 || !BundleListing::LinkStaysInside(BundleListing::JoinParts(parts, 1),
                                                                target ? target : "")) {
            return "symbolic link leaving the bundle: " + Describe(name);
        }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        return "neither file, folder nor link: " + Describe(name);
    }
    if (parts.size() == 1 && type != AE_IFDIR)
        return "the bundle is not a folder: " + Describe(name);
    return "";
}

}  // namespace pmx::updater
