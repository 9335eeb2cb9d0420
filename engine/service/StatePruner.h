#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/service/ManifestStore.h"

namespace pmx {

class TransferManifest;

// Prunes what earlier runs leave behind: transfer records and log files, by age and by count
// (the limits of TransferConfig; 0 lifts one). Only regular files of the folder's own names are
// candidates (never a link, nor a folder that is one): records "<transfer id>.json" that read
// back as that transfer's, and logs "Log.<UTC time>.txt[.N]"; everything else stays. Records
// of transfers not completed are pruned by age only, as they may still be resumed. A log
// written within the last minute may be this run's or another live one's, and stays.
//
// Thread-safety: no state beyond its limits; a plain value.
class StatePruner {
public:
    using Time = std::filesystem::file_time_type;

    struct Limits {
        uint64_t maxAgeDays = 0;
        uint64_t maxCount = 0;
    };
    // A file that may go: its name, when it was last written, and whether it counts.
    struct Candidate {
        std::string name;
        Time written;
        bool counted = true;
    };

    StatePruner(Limits records, Limits logs);

    // The names of the candidates to delete at `now`: those written longer than the age limit
    // ago, and the counted ones beyond the newest maxCount.
    static std::vector<std::string> Select(std::vector<Candidate> candidates, Limits limits,
                                           Time now);

    // Each answers the names it deleted.
    std::vector<std::string> PruneRecords(const std::filesystem::path& folder,
                                          ManifestStore<TransferManifest>& store, Time now) const;
    std::vector<std::string> PruneLogs(const std::filesystem::path& folder, Time now) const;

    static bool IsLogName(const std::string& name);

private:
    const Limits records_;
    const Limits logs_;
};

}  // namespace pmx
