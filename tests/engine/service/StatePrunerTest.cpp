/*
 * Checks how old transfer records and logs are chosen and deleted. The first tests call the pure
 * parts, the selection by limits and the test of log names, with no files involved. The fixture
 * tests then build real folders, give each file an age through its modification time, prune, and
 * compare both the returned names and what is left on disk. All ages in a test are measured from
 * one fixed instant, which is also passed to the pruner, so the time the test takes cannot move a
 * file across a limit.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/service/StatePruner.h"
#include "tests/engine/service/ServiceTestSupport.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;
using Time = StatePruner::Time;
using Limits = StatePruner::Limits;

// Hours times a double gives a floating-point duration, which the clock's own type does not accept
// implicitly, hence the cast. Half a day, 0.5, becomes 12 hours.
Time DaysAgo(Time now, double days) {
    return now - std::chrono::duration_cast<Time::duration>(std::chrono::hours(24) * days);
}

// The raw string keeps the backslash, so the file holds the JSON escape \/ and the destination
// reads back as "/d". Without completion the object closes right after destPath and has no state
// member at all.
std::string RecordText(const std::string& id, bool completed) {
    return R"({"transferId":")" + id +
           R"(","partnerId":"p1","packageId":"pkg","versionId":"v2","destPath":"\/d")" +
           (completed ? R"(,"state":"Completed"})" : "}");
}

TEST(StatePrunerTest, SelectsByAgeAndByCountOfTheCountedOnly) {
    const Time now = Time::clock::now();
    // Newest first: a (1 day), b (2), c (3), d (40, not counted), e (50).
    const std::vector<StatePruner::Candidate> files = {
        {"c", DaysAgo(now, 3), true},  {"a", DaysAgo(now, 1), true}, {"d", DaysAgo(now, 40), false},
        {"e", DaysAgo(now, 50), true}, {"b", DaysAgo(now, 2), true},
    };
    // Limits are days, then count, and zero switches a limit off. With count 2 the counted files
    // from newest to oldest are a, b, c, e: the first two stay, c and e go, and d neither takes a
    // place nor is selected. Adding 30 days brings in d for its age. With 1 day, a is exactly at
    // the limit and stays. Results are listed newest first, whatever the input order.
    const struct {
        const char* name;
        Limits limits;
        std::vector<std::string> selected;
    } cases[] = {
        {"no limits", {0, 0}, {}},
        {"count 2", {0, 2}, {"c", "e"}},
        {"count 4 keeps every counted one", {0, 4}, {}},
        {"count 1, uncounted d survives", {0, 1}, {"b", "c", "e"}},
        {"age 30 days", {30, 0}, {"d", "e"}},
        {"age 45 days", {45, 0}, {"e"}},
        {"age and count", {30, 2}, {"c", "d", "e"}},
        {"age 1 day is strict", {1, 0}, {"b", "c", "d", "e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatePruner::Select(files, c.limits, now), c.selected);
    }
}

TEST(StatePrunerTest, LogNamesAreTheLogManagersOwn) {
    // The optional suffix after ".txt" is a dot and one or more digits.
    for (const char* name : {"Log.2024.02.03.09.05.07.txt", "Log.2024.02.03.09.05.07.txt.1",
                             "Log.2024.02.03.09.05.07.txt.12"}) {
        EXPECT_TRUE(StatePruner::IsLogName(name)) << name;
    }
    // Each name breaks one part of the pattern: no seconds, a lower-case first letter, an empty
    // suffix, a suffix that is not a number, another name altogether, and a path separator at the
    // end.
    for (const char* name :
         {"Log.2024.02.03.09.05.txt", "log.2024.02.03.09.05.07.txt", "Log.2024.02.03.09.05.07.txt.",
          "Log.2024.02.03.09.05.07.txt.bak", "notes.txt", "Log.2024.02.03.09.05.07.txt/x"}) {
        EXPECT_FALSE(StatePruner::IsLogName(name)) << name;
    }
}

class StatePrunerFilesTest : public ::testing::Test {
protected:
    fs::path Put(const fs::path& folder, const std::string& name, const std::string& text,
                 double daysAgo) {
        fs::create_directories(folder);
        const fs::path path = folder / name;
        // The temporary stream closes at the end of this statement. The file time is set only
        // after that, since a later write would replace it with the current time.
        std::ofstream(path, std::ios::binary) << text;
        fs::last_write_time(path, DaysAgo(now_, daysAgo));
        return path;
    }
    std::vector<std::string> Names(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order, so the names are sorted to compare them with
        // a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    const Time now_ = Time::clock::now();
    test::TempFolder appData_;
    test::TestFilesystem filesystem_{appData_.Path()};
    test::HookedLogManager log_{filesystem_};
    const fs::path records_ = fs::path(appData_.Path()) / "transfers";
    const fs::path logs_ = fs::path(appData_.Path()) / "logs";
    test::RecordsHarness harness_{filesystem_, log_, records_.string()};
};

// Completed records beyond the count go, oldest first; a suspended record is pruned by age
// only; what is not a readable record of ours is never touched, however old.
TEST_F(StatePrunerFilesTest, RecordsOfEndedTransfersGoByCountAndEveryRecordByAge) {
    const std::string ids[] = {
        "00000000000000000000000000000001", "00000000000000000000000000000002",
        "00000000000000000000000000000003", "00000000000000000000000000000004",
        "00000000000000000000000000000005"};
    // Under 90 days and a count of 2, the completed records of 1 and 2 days fill the count and the
    // third goes. The record of 20 days is not completed, so the count passes it by; the one of
    // 200 days goes for its age.
    Put(records_, ids[0] + ".json", RecordText(ids[0], true), 1);
    Put(records_, ids[1] + ".json", RecordText(ids[1], true), 2);
    Put(records_, ids[2] + ".json", RecordText(ids[2], true), 3);
    Put(records_, ids[3] + ".json", RecordText(ids[3], false), 20);
    Put(records_, ids[4] + ".json", RecordText(ids[4], false), 200);
    // From here on every file is 300 days old, well past the age limit, so whatever survives does
    // so for what it is: cut-off JSON, a record holding another id than its file name, a name that
    // is no id, a temporary file, and a link.
    const std::string broken = "00000000000000000000000000000006.json";
    Put(records_, broken, "{\"transferId\":", 300);
    const std::string otherId = "00000000000000000000000000000007.json";
    Put(records_, otherId, RecordText(ids[0], true), 300);
    Put(records_, "notes.json", RecordText(ids[0], true), 300);
    Put(records_, ids[1] + ".json.5f3a.tmp", "", 300);
    const fs::path outside = Put(appData_.Path(), "outside.json", RecordText(ids[0], true), 300);
    fs::create_symlink(outside, records_ / "00000000000000000000000000000008.json");

    // The first pair of limits applies to records, the second to logs.
    const StatePruner pruner({90, 2}, {});
    const std::vector<std::string> deleted = pruner.PruneRecords(records_, harness_.store, now_);
    EXPECT_EQ(deleted, (std::vector<std::string>{ids[2] + ".json", ids[4] + ".json"}));
    EXPECT_EQ(Names(records_),
              (std::vector<std::string>{
                  ids[0] + ".json", ids[1] + ".json", ids[1] + ".json.5f3a.tmp", ids[3] + ".json",
                  broken, otherId, "00000000000000000000000000000008.json", "notes.json"}));
    EXPECT_TRUE(fs::exists(outside));
}

// Logs of earlier runs go by age and count; a log written within the last minute (this run's)
// stays even beyond the count, as do files of other names and links.
TEST_F(StatePrunerFilesTest, OldLogsGoButNeverTheCurrentOne) {
    // The dates in the names are fixed while now_ is the real clock, so the expected ages can come
    // only from the file times set by Put.
    Put(logs_, "Log.2026.01.01.00.00.00.txt", "old\n", 100);
    Put(logs_, "Log.2026.03.01.00.00.00.txt", "older run\n", 3);
    Put(logs_, "Log.2026.03.02.00.00.00.txt", "old run\n", 2);
    Put(logs_, "Log.2026.03.02.00.00.00.txt.1", "last run\n", 1);
    Put(logs_, "Log.2026.03.03.00.00.00.txt", "this run\n", 0);
    Put(logs_, "notes.txt", "mine\n", 500);
    const fs::path outside = Put(appData_.Path(), "Log.2020.01.01.00.00.00.txt", "x\n", 500);
    fs::create_symlink(outside, logs_ / "Log.2020.01.01.00.00.01.txt");
    fs::create_directories(logs_ / "Log.2020.01.01.00.00.02.txt");

    const StatePruner pruner({}, {30, 2});
    // The log just written uses up no place in the count. The two places go to the logs of 1 and 2
    // days, so the one of 3 days is deleted for the count and the one of 100 days for its age.
    const std::vector<std::string> deleted = pruner.PruneLogs(logs_, now_);
    EXPECT_EQ(deleted, (std::vector<std::string>{"Log.2026.03.01.00.00.00.txt",
                                                 "Log.2026.01.01.00.00.00.txt"}));
    EXPECT_EQ(Names(logs_), (std::vector<std::string>{
                                "Log.2020.01.01.00.00.01.txt", "Log.2020.01.01.00.00.02.txt",
                                "Log.2026.03.02.00.00.00.txt", "Log.2026.03.02.00.00.00.txt.1",
                                "Log.2026.03.03.00.00.00.txt", "notes.txt"}));
    EXPECT_TRUE(fs::exists(outside));
    // A missing folder, or one that is a link, is left as it is.
    EXPECT_TRUE(pruner.PruneLogs(appData_.Path() + "/missing", now_).empty());
    // If the link were followed, a count of 1 would delete the log of 2 days, as the one of 1 day
    // is newer. An empty result shows that nothing behind the link was considered.
    fs::create_directory_symlink(logs_, fs::path(appData_.Path()) / "linked");
    EXPECT_TRUE(
        StatePruner({}, {0, 1}).PruneLogs(fs::path(appData_.Path()) / "linked", now_).empty());
}

}  // namespace
}  // namespace pmx
