/*
 * Deletes old records and logs in three steps: list the regular files of a folder, narrow them to
 * those that qualify, and let Select choose by age and count. Records are read and deleted through
 * the store, logs directly by path. Failures stay quiet: a file that cannot be examined is passed
 * over, and one that cannot be deleted is missing from the answer.
 */
#include "engine/service/StatePruner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

#include "engine/service/OfflineTransferManager.h"
#include "engine/service/TransferManifest.h"

namespace pmx {

namespace fs = std::filesystem;

namespace {

constexpr char kRecordExtension[] = ".json";
// A log this young may still be written by the run that made it.
constexpr std::chrono::minutes kLiveLogAge{1};

bool IsOlderThanDays(StatePruner::Time written, StatePruner::Time now, uint64_t days) {
    // Strictly older: with a limit of 7 days, a file written exactly 168 hours ago stays.
    return days > 0 && now - written > std::chrono::hours(24) * days;
}

// The regular files directly in `folder`, with when each was last written; nothing when the
// folder is missing or is a link.
std::vector<StatePruner::Candidate> RegularFiles(const fs::path& folder) {
    std::vector<StatePruner::Candidate> files;
    std::error_code error;
    // symlink_status does not follow a link, so a link to a folder is not taken for a folder here.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return files;
    // An error while stepping ends the loop, and the files gathered so far are still answered.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code fileError;
        // is_regular_file follows links and is true for a link to a regular file, hence the second
        // test.
        if (!it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
        const StatePruner::Time written = it->last_write_time(fileError);
        if (fileError) continue;
        files.push_back({it->path().filename().string(), written, true});
    }
    return files;
}

// The transfer id a record file name holds, or "".
std::string RecordId(const std::string& name) {
    // sizeof counts the terminating zero, so this is 5. A name of just ".json" holds no id and is
    // turned away by the <= below.
    const std::size_t extension = sizeof(kRecordExtension) - 1;
    if (name.size() <= extension ||
        name.compare(name.size() - extension, extension, kRecordExtension) != 0) {
        return "";
    }
    const std::string id = name.substr(0, name.size() - extension);
    return OfflineTransferManager::IsTransferId(id) ? id : "";
}

}  // namespace

StatePruner::StatePruner(Limits records, Limits logs) : records_(records), logs_(logs) {}

std::vector<std::string> StatePruner::Select(std::vector<Candidate> candidates, Limits limits,
                                             Time now) {
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Newest first, which the count in the loop relies on. Equal times are ordered by name, so
        // the choice does not depend on the order of the directory listing.
        return a.written != b.written ? a.written > b.written : a.name > b.name;
    });
    std::vector<std::string> selected;
    uint64_t kept = 0;
    for (const Candidate& candidate : candidates) {
        // The order of the tests matters: kept rises only for counted candidates. With maxCount 2
        // and counted files A, B, C from newest to oldest, kept reaches 3 at C and only C is
        // beyond the count; an uncounted file among them uses up no place.
        const bool beyondCount =
            candidate.counted && limits.maxCount > 0 && ++kept > limits.maxCount;
        if (beyondCount || IsOlderThanDays(candidate.written, now, limits.maxAgeDays)) {
            selected.push_back(candidate.name);
        }
    }
    return selected;
}

std::vector<std::string> StatePruner::PruneRecords(const fs::path& folder,
                                                   ManifestStore<TransferManifest>& store,
                                                   Time now) const {
    std::vector<Candidate> records;
    for (Candidate& file : RegularFiles(folder)) {
        const std::string id = RecordId(file.name);
        TransferManifest record;
        // The id inside the record must match the file name, so a record copied or renamed to
        // another id is left alone.
        if (id.empty() || !store.Get(id, record) || record.params.transferId != id) continue;
        // From here the name is the bare id, which the store expects; the extension is put back
        // for the answer.
        file.name = id;
        file.counted = record.params.completed;
        records.push_back(std::move(file));
    }
    std::vector<std::string> deleted;
    for (const std::string& id : Select(std::move(records), records_, now)) {
        if (store.Delete(id)) deleted.push_back(id + kRecordExtension);
    }
    return deleted;
}

std::vector<std::string> StatePruner::PruneLogs(const fs::path& folder, Time now) const {
    std::vector<Candidate> logs;
    for (Candidate& file : RegularFiles(folder)) {
        // A write time ahead of now gives a negative age, so such a log stays too.
        if (IsLogName(file.name) && now - file.written > kLiveLogAge) {
            logs.push_back(std::move(file));
        }
    }
    std::vector<std::string> deleted;
    for (const std::string& name : Select(std::move(logs), logs_, now)) {
        std::error_code error;
        // remove is also false for a file that is already gone, so only files this call deleted
        // are listed.
        if (fs::remove(folder / name, error)) deleted.push_back(name);
    }
    return deleted;
}

bool StatePruner::IsLogName(const std::string& name) {
    // "Log.%Y.%m.%d.%H.%M.%S.txt", then "." and an attempt number past the first.
    static constexpr char kPattern[] = "Log.9999.99.99.99.99.99.txt";
    constexpr std::size_t kLength = sizeof(kPattern) - 1;
    if (name.size() < kLength) return false;
    for (std::size_t i = 0; i < kLength; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        // A 9 in the pattern accepts any digit and other characters match only themselves. Ranges
        // are not checked, so a month of 13 passes.
        if (kPattern[i] == '9' ? !digit : name[i] != kPattern[i]) return false;
    }
    if (name.size() == kLength) return true;
    // At least one digit must follow the dot: a name ending in ".txt.2" passes, one ending in
    // ".txt." does not.
    return name.size() > kLength + 1 && name[kLength] == '.' &&
           std::all_of(name.begin() + kLength + 1, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace pmx
