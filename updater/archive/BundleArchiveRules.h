#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace pmx::updater {

// The rules every entry of a bundle archive must keep, checked in archive order, and the caps on
// its size. An entry is refused when its path is absolute, holds "..", or does not lie inside
// the bundle; when it is named twice (folders excepted); when it is a hard link to anything but
// a regular file named before it; when it is a symbolic link whose target leaves the bundle;
// when it is a device, FIFO or socket; when the bundle itself is not a folder; and when it
// would pass the entry or byte caps. The texts of refusals name the entry. One object per
// archive being read; not thread-safe.
class BundleArchiveRules {
public:
    struct Limits {
        // The caps of a download manager archive: far above any real product, far below a disk.
        static constexpr uint64_t kDefaultMaxBytes = uint64_t{2} << 30;  // 2 GiB unpacked
        static constexpr uint64_t kDefaultMaxEntries = 100000;
        uint64_t maxBytes = kDefaultMaxBytes;
        uint64_t maxEntries = kDefaultMaxEntries;
    };

    // `bundleName` is the one top-level entry the archive may hold; empty: whatever the first
    // entry names (then BundleName says which).
    BundleArchiveRules(std::string bundleName, Limits limits);

    // Why the next entry is refused, empty when it is allowed; counts it and remembers what the
    // checks of later entries need.
    std::string Refusal(archive_entry* entry);
    // The parts of an allowed path inside the bundle, the bundle's name first; empty for "."
    // alone or a path that is not allowed.
    std::vector<std::string> Parts(const char* name) const;
    // Why a file whose data reach `end` bytes would be refused: past the byte cap.
    std::string DataRefusal(uint64_t end) const;
    // Counts a file of `bytes` unpacked (its apparent size, holes included).
    void AddData(uint64_t bytes);
    // Counts the data of an allowed entry that is read without unpacking it: a regular file's
    // size as its header gives it; nothing for other entries.
    void AddSkippedData(archive_entry* entry);
    // Why writing an allowed entry where it goes would fail: below a link or a file named before
    // it, or not a folder where earlier entries made one. The updater learns this from the file
    // system as it writes; a reader that writes nothing asks here, entry after entry.
    std::string PlacementRefusal(archive_entry* entry);
    // True for an entry whose data is a file's contents; any other carries none.
    static bool CarriesData(archive_entry* entry);
    // Why an entry that carries no data is refused all the same, empty when it holds none:
    // data there would be written nowhere the checks saw. Reads the entry's data to find out.
    static std::string NoDataRefusal(archive* reader, archive_entry* entry);
    // The refusal of an entry to be written through a link or a file (`shownName` escaped).
    static std::string ThroughLinkRefusal(const std::string& shownName);

    const std::string& BundleName() const { return bundleName_; }

private:
    std::string PartsRefusal(const char* name, std::vector<std::string>& parts);
    std::string TypeRefusal(archive_entry* entry, const std::vector<std::string>& parts);

    std::string bundleName_;
    const Limits limits_;
    uint64_t entries_ = 0;
    uint64_t bytes_ = 0;
    std::set<std::string> regularFiles_;
    // Every path named so far: true for a folder.
    std::map<std::string, bool> named_;
    // The folders that entries so far were written in (PlacementRefusal).
    std::set<std::string> madeFolders_;
};

}  // namespace pmx::updater
