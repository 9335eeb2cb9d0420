/*
 * Tests the JSON work log from tracked events and finished works down to the lines on disk. Each
 * file-based test points a manager at a temporary application-data folder, feeds it through the
 * event queue, the work callbacks or a direct Log call, and reads the folder back. Where entries
 * are queued, the manager sits in an inner scope: its destruction must finish the pending entries
 * before the files are read. Entries of one run may land in any order, so the tests sort them,
 * collect them in a set or count them.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/analytics/JsonLogEventWork.h"
#include "engine/analytics/JsonTreeWriter.h"
#include "engine/analytics/JsonWorkLogManager.h"
#include "engine/work/LimitedRetrySimpleWork.h"
#include "platform/Json.h"
#include "tests/engine/analytics/AnalyticsTestSupport.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

constexpr char kLogs[] = "Corvane Technologies/Pellumax/logs";
// All bits set except 8, the Complete bit: ~8 is -9. Successful chunk-level works are thus left
// out by default.
constexpr int32_t kDefaultMask = -9;
// "[YYYY-MM-DD hh:mm:ss] "
constexpr std::size_t kStampLength = 22;

// A work that ends with a fixed result (asking for up to `retries` retries) and describes itself
// with a name and a text of the test's choosing.
class LoggedWork : public LimitedRetrySimpleWork {
public:
    static std::shared_ptr<LoggedWork> Create(WorkResult result, uint64_t retries = 0,
                                              std::string text = "") {
        // The constructor is private, so std::make_shared cannot call it; going through Create
        // means that every instance is owned by a shared_ptr, as the callbacks expect.
        return std::shared_ptr<LoggedWork>(new LoggedWork(result, retries, std::move(text)));
    }
    using Work::Describe;
    void Describe(pt::ptree& tree) const override {
        tree.put("name", "LoggedWork");
        // Left out when empty, so that the entries built by Entry need no text member unless a
        // test asks for one.
        if (!text_.empty()) tree.put("text", text_);
    }
    WorkStatus ExecuteTask() override { return WorkStatus(result_); }
    void InterruptTask() override {}

private:
    LoggedWork(WorkResult result, uint64_t retries, std::string text)
        : LimitedRetrySimpleWork(retries), result_(result), text_(std::move(text)) {}
    const WorkResult result_;
    const std::string text_;
};

// Runs the work as a pool thread would, with the manager's loggers for its level installed.
void RunLogged(JsonWorkLogManager& manager, const std::shared_ptr<LoggedWork>& work, bool major) {
    // The loggers must be in place before Execute, which reports retries while it runs. Completion
    // is reported separately, by handing the final status to CompleteCallbacks.
    work->AddCompleteCallback(manager.CompletionLogger(major));
    work->AddRetryCallback(manager.RetryLogger(major));
    work->Reset();
    work->CompleteCallbacks(work->Execute());
}

// Builds the expected JSON of one entry, without stamp or newline. Entry("OnWorkComplete", 3,
// false) gives
// {"event":"OnWorkComplete","params":{"name":"LoggedWork","workStatus":{"result":"3","retry":"false"}}}.
// Any extra text goes right after the name and so must begin with a comma.
std::string Entry(const std::string& event, int result, bool retry, const std::string& extra = "") {
    return "{\"event\":\"" + event + "\",\"params\":{\"name\":\"LoggedWork\"" + extra +
           ",\"workStatus\":{\"result\":\"" + std::to_string(result) + "\",\"retry\":\"" +
           (retry ? "true" : "false") + "\"}}}";
}

// Taken before and after a run to bound its entries. Stamps have whole seconds, so the bounds are
// inclusive.
std::string UtcStamp() { return LogManager::GetEventTimestamp(); }

// Whether `text` has the shape of `pattern`, where '9' stands for any digit.
bool Matches(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

// Its length must stay equal to kStampLength, 22, because Matches refuses texts of another size.
constexpr char kStampPattern[] = "[9999-99-99 99:99:99] ";
constexpr char kNamePattern[] = "Log.9999.99.99.99.99.99.txt";

// The log files of a test's application-data folder.
class LogFolder {
public:
    std::vector<fs::path> Files() const {
        std::vector<fs::path> files;
        const fs::path logs = fs::path(root_.Path()) / kLogs;
        // A missing folder is a valid outcome, when nothing was logged; directory_iterator would
        // throw on it.
        if (!fs::exists(logs)) return files;
        for (const auto& entry : fs::directory_iterator(logs)) files.push_back(entry.path());
        // Directory order is unspecified. Sorting also puts a plain name before the same name with
        // a suffix.
        std::sort(files.begin(), files.end());
        return files;
    }
    // The entries of the only log file, each checked to be one stamped line within
    // [from, to] holding one JSON object. Empty when there is no file.
    std::vector<std::string> Entries(const std::string& from, const std::string& to) const {
        const std::vector<fs::path> files = Files();
        // EXPECT and not ASSERT: the fatal assertions need a function that returns void.
        EXPECT_LE(files.size(), 1u);
        if (files.empty()) return {};
        const std::string text = test::ReadFile(files[0]);
        // Checked on the whole text because getline would hide a missing newline at the end.
        EXPECT_TRUE(text.empty() || text.back() == '\n');
        std::vector<std::string> entries;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            const std::string head = l.substr(0, kStampLength);
            // The min keeps substr from throwing on a line shorter than a stamp; such a line then
            // fails the checks below.
            const std::string json = l.substr(std::min(l.size(), kStampLength));
            if (!Matches(head, kStampPattern) || json.empty() || json.front() != '{' ||
                json.back() != '}') {
                ADD_FAILURE() << "not a log line: " << l.substr(0, 200);
                // The bad line is also left out of the result, so a caller's count or comparison
                // fails as well.
                continue;
            }
            // Comparing as strings works because the stamps have a fixed width, with zero-padded
            // fields from year down to second.
            EXPECT_GE(head, from);
            EXPECT_LE(head, to);
            std::istringstream parse(json);
            pt::ptree parsed;
            EXPECT_NO_THROW(Json::ReadPtree(parse, parsed)) << l.substr(0, 200);
            entries.push_back(json);
        }
        return entries;
    }
    const std::string& Root() const { return root_.Path(); }

private:
    test::TempFolder root_;
};

struct LoggerCase {
    const char* name;
    bool major;
    WorkResult result;
    uint64_t retries;
    std::vector<std::string> entries;
};

// At chunk level, Failure and Interrupted leave no entry, just like Success, while RetryableError
// and FatalError do. At file level even a success is logged. With no retries allowed, a
// RetryableError goes straight to its completion entry; with one, a retry entry comes first.
TEST(LogManagerTest, DefaultMaskLogsMajorWorksFailuresAndRetriesOnly) {
    const LoggerCase cases[] = {
        {"ChunkLevelSuccess", false, WorkResult::Success, 0, {}},
        {"ChunkLevelFailure", false, WorkResult::Failure, 0, {}},
        {"ChunkLevelInterrupted", false, WorkResult::Interrupted, 0, {}},
        {"FileLevelSuccess", true, WorkResult::Success, 0, {Entry("OnWorkComplete", 0, false)}},
        {"RetryableError",
         false,
         WorkResult::RetryableError,
         0,
         {Entry("OnWorkComplete", 3, false)}},
        {"FatalError", false, WorkResult::FatalError, 0, {Entry("OnWorkComplete", 4, false)}},
        {"RetriedThenFailed",
         true,
         WorkResult::RetryableError,
         1,
         {Entry("OnSimpleWorkRetry", 3, true), Entry("OnWorkComplete", 3, false)}},
    };
    for (const LoggerCase& c : cases) {
        LogFolder folder;
        test::TestFilesystem filesystem(folder.Root());
        // Read before the manager exists, so that no entry can carry an earlier stamp.
        const std::string from = UtcStamp();
        {
            JsonWorkLogManager manager(EventTypeFromMask(kDefaultMask), kLogs, filesystem);
            RunLogged(manager, LoggedWork::Create(c.result, c.retries), c.major);
        }
        std::vector<std::string> entries = folder.Entries(from, UtcStamp());
        std::vector<std::string> expected = c.entries;
        // The two log threads may write the entries of one work in either order.
        std::sort(entries.begin(), entries.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected) << c.name;
        // A run without entries must not leave an empty file behind: the log creates its file only
        // when there is something to write.
        EXPECT_EQ(folder.Files().size(), c.entries.empty() ? 0u : 1u) << c.name;
    }
}

// An entry is written when its type shares a bit with the mask. Mask 16 thus picks the two
// file-level entries, the retry and the failure, although their other bits are off. The default
// mask drops just the chunk-level success, leaving 5 of 6.
TEST(LogManagerTest, MaskSelectsEntriesAndZeroNeverCreatesAFile) {
    struct Case {
        const char* name;
        int32_t mask;
        std::size_t entries;
    };
    // Each run logs: an Event, a chunk-level success (Complete), a chunk-level fatal error
    // (Error), a file-level retry (Retry | Major) followed by its failure (Error | Major), and
    // one line straight to the file as a TransferReport.
    const Case cases[] = {
        {"Nothing", 0, 0},
        {"EventsOnly", 1, 1},
        {"CompleteOnly", 8, 1},
        {"MajorOnly", 16, 2},
        {"Everything", -1, 6},
        {"Default", kDefaultMask, 5},
        {"TransferReportOnly", 32, 1},
    };
    for (const Case& c : cases) {
        LogFolder folder;
        test::TestFilesystem filesystem(folder.Root());
        const std::string from = UtcStamp();
        {
            JsonWorkLogManager manager(EventTypeFromMask(c.mask), kLogs, filesystem);
            pt::ptree event;
            event.put("event", "ServiceInitialize");
            manager.CopyAndTrackEvent(EventType::Event, event);
            RunLogged(manager, LoggedWork::Create(WorkResult::Success), false);
            RunLogged(manager, LoggedWork::Create(WorkResult::FatalError), false);
            RunLogged(manager, LoggedWork::Create(WorkResult::RetryableError, 1), true);
            // Log takes a finished line, so the caller supplies the newline; only the stamp is
            // added.
            manager.Log(EventType::TransferReport, "{\"direct\":\"1\"}\n");
        }
        EXPECT_EQ(folder.Entries(from, UtcStamp()).size(), c.entries) << c.name;
        if (c.entries == 0) {
            // Looks for the topmost folder of the log path, so that not even an empty parent may
            // be created.
            EXPECT_FALSE(fs::exists(fs::path(folder.Root()) / "Corvane Technologies")) << c.name;
        }
    }
}

TEST(LogManagerTest, NamesFilesByUtcSecondWithAttemptSuffix) {
    EXPECT_TRUE(Matches(LogManager::GetTimestampedFilename(0), kNamePattern));
    for (int attempt : {1, 2, 17}) {
        const std::string suffixed = LogManager::GetTimestampedFilename(attempt);
        const std::string suffix = "." + std::to_string(attempt);
        // Must be fatal: with a shorter name the subtraction below would wrap around.
        ASSERT_GT(suffixed.size(), suffix.size());
        EXPECT_EQ(suffixed.substr(suffixed.size() - suffix.size()), suffix);
        EXPECT_TRUE(Matches(suffixed.substr(0, suffixed.size() - suffix.size()), kNamePattern));
    }
    EXPECT_TRUE(Matches(LogManager::GetEventTimestamp(), kStampPattern));
}

// gmtime and localtime return a pointer to storage that later calls may overwrite, so callers
// format the result at once.
std::string Format(std::tm* time, const char* format) {
    std::ostringstream out;
    out << std::put_time(time, format);
    return out.str();
}

// The clock the log reads; time() may lag it by a tick.
std::time_t Now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

TEST(LogManagerTest, StampsAndNamesAreUtcWhateverTheLocalZone) {
    const char* zone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = zone ? zone : "";
    // Five and a half hours east of UTC, so that local time cannot pass for it.
    setenv("TZ", "PMX-05:30", 1);
    // Makes the C library take up the changed TZ.
    tzset();
    bool checked = false;
    for (int run = 0; run < 20 && !checked; ++run) {
        const std::time_t now = Now();
        const std::string stamp = LogManager::GetEventTimestamp();
        const std::string name = LogManager::GetTimestampedFilename(0);
        // The second turned while the stamp and the name were taken, so they may not belong to the
        // time in now; try again.
        if (Now() != now) continue;
        EXPECT_EQ(stamp, Format(std::gmtime(&now), "[%Y-%m-%d %H:%M:%S] "));
        EXPECT_EQ(name, Format(std::gmtime(&now), "Log.%Y.%m.%d.%H.%M.%S.txt"));
        // Guards the test itself: if the zone had not taken effect, local time would equal UTC and
        // the checks above would prove nothing.
        EXPECT_NE(stamp, Format(std::localtime(&now), "[%Y-%m-%d %H:%M:%S] "));
        checked = true;
    }
    // Not fatal, since the time zone must still be restored below for the other tests in this
    // process.
    EXPECT_TRUE(checked) << "every run straddled a second";
    // A variable that was unset is removed again rather than set to an empty string, which is a
    // different setting.
    if (zone) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(LogManagerTest, SecondManagerInTheSameSecondAddsSuffix) {
    // A second boundary between the two files is possible on a busy machine; that run proves
    // nothing and is repeated.
    for (int run = 0; run < 20; ++run) {
        // A new folder for each run, so that files from a repeated run are not counted.
        LogFolder folder;
        test::TestFilesystem filesystem(folder.Root());
        const std::string base = LogManager::GetTimestampedFilename(0);
        JsonWorkLogManager first(EventTypeFromMask(kDefaultMask), kLogs, filesystem);
        JsonWorkLogManager second(EventTypeFromMask(kDefaultMask), kLogs, filesystem);
        first.Log(EventType::Event, "{\"n\":\"1\"}\n");
        second.Log(EventType::Event, "{\"n\":\"2\"}\n");
        // The base name was taken before either file was made. If it is still current, both were
        // created within that one second and the second manager must have met the first one's
        // file.
        if (LogManager::GetTimestampedFilename(0) != base) continue;
        const std::vector<fs::path> files = folder.Files();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].filename(), base);
        EXPECT_EQ(files[1].filename(), base + ".1");
        EXPECT_EQ(test::ReadFile(files[0]).substr(kStampLength), "{\"n\":\"1\"}\n");
        EXPECT_EQ(test::ReadFile(files[1]).substr(kStampLength), "{\"n\":\"2\"}\n");
        // One conclusive run is enough; falling out of the loop means that all 20 crossed a
        // second.
        return;
    }
    FAIL() << "never managed to create both files within one second";
}

// Four threads log 150 events each, 600 in all, and a completion at every tenth, 15 per thread or
// 60 in all. The mask is -1 because the default one would drop these chunk-level successes.
TEST(LogManagerTest, ConcurrentEntriesNeverInterleave) {
    constexpr int kThreads = 4;
    constexpr int kEntriesPerThread = 150;
    LogFolder folder;
    test::TestFilesystem filesystem(folder.Root());
    const std::string from = UtcStamp();
    // Long lines make it likely that unsynchronised writes would overlap and break the JSON or the
    // filler.
    const std::string filler(6000, 'x');
    {
        JsonWorkLogManager manager(EventTypeFromMask(-1), kLogs, filesystem);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEntriesPerThread; ++i) {
                    pt::ptree entry;
                    // Unique over all threads: thread 2 at step 7 gives 2 * 150 + 7 = 307, and the
                    // ids run from 0 to 599.
                    entry.put("id", t * kEntriesPerThread + i);
                    entry.put("filler", filler);
                    manager.CopyAndTrackEvent(EventType::Event, entry);
                    if (i % 10 == 0) {
                        RunLogged(manager, LoggedWork::Create(WorkResult::Success), false);
                    }
                }
            });
        }
        // The threads use the manager, so they must end before it leaves this scope.
        for (std::thread& thread : threads) thread.join();
    }
    const std::vector<std::string> entries = folder.Entries(from, UtcStamp());
    std::set<std::string> ids;
    std::size_t completions = 0;
    for (const std::string& entry : entries) {
        std::istringstream in(entry);
        pt::ptree tree;
        Json::ReadPtree(in, tree);
        // Events have no "event" member; the default value keeps get from throwing on them.
        if (tree.get<std::string>("event", "") == "OnWorkComplete") {
            ++completions;
        } else {
            EXPECT_EQ(tree.get<std::string>("filler"), filler);
            ids.insert(tree.get<std::string>("id"));
        }
    }
    // With distinct ids, a lost event shows as a set smaller than 600.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEntriesPerThread));
    EXPECT_EQ(completions, static_cast<std::size_t>(kThreads * kEntriesPerThread / 10));
}

// Good and bad trees go through one manager, so a dropped entry must not harm its neighbours. C0
// AF is an overlong form of a slash and FF never occurs in UTF-8, so both lose their entries. The
// control-character value has an explicit length of 6 to keep its NUL.
TEST(LogManagerTest, BadInputIsWrittenAsValidJsonOrDropped) {
    const std::string longText(200000, 'L');
    struct Case {
        const char* name;
        pt::ptree tree;
        // Empty: the entry is dropped.
        std::string line;
    };
    auto leaf = [](const std::string& key, const std::string& value) {
        pt::ptree tree;
        tree.push_back({key, pt::ptree(value)});
        return tree;
    };
    pt::ptree valueAndChildren;
    // The path creates a with a child b; the value put on a afterwards makes it a node that JSON
    // cannot express.
    valueAndChildren.put("a.b", "1");
    valueAndChildren.get_child("a").put_value("x");
    const Case cases[] = {
        {"Quotes", leaf("k\"1", "v\"\\"), "{\"k\\\"1\":\"v\\\"\\\\\"}"},
        {"ControlCharacters", leaf("k2", std::string("a\nb\r\0\x1b", 6)),
         "{\"k2\":\"a\\nb\\r\\u0000\\u001B\"}"},
        {"NewlineInKey", leaf("k\n3", "v"), "{\"k\\n3\":\"v\"}"},
        {"LongText", leaf("k4", longText), "{\"k4\":\"" + longText + "\"}"},
        {"InvalidUtf8Value", leaf("k5", "bad\xC0\xAF"), ""},
        {"InvalidUtf8Key", leaf("k6\xFF", "v"), ""},
        {"ValueAndChildren", valueAndChildren, ""},
    };
    LogFolder folder;
    test::TestFilesystem filesystem(folder.Root());
    const std::string from = UtcStamp();
    std::vector<std::string> expected;
    {
        JsonWorkLogManager manager(EventTypeFromMask(kDefaultMask), kLogs, filesystem);
        for (const Case& c : cases) {
            manager.CopyAndTrackEvent(EventType::Event, c.tree);
            if (!c.line.empty()) expected.push_back(c.line);
        }
        // A work that describes itself with text that is not UTF-8 loses its entry too.
        RunLogged(manager, LoggedWork::Create(WorkResult::FatalError, 0, "\xE2\x82"), true);
        // These three bytes are the complete U+20AC, which is above U+00FF and so expected as an
        // escape. The work before it lacks the last byte.
        RunLogged(manager, LoggedWork::Create(WorkResult::FatalError, 0, "\xE2\x82\xAC"), true);
        expected.push_back(Entry("OnWorkComplete", 4, false, ",\"text\":\"\\u20AC\""));
    }
    std::vector<std::string> entries = folder.Entries(from, UtcStamp());
    std::sort(entries.begin(), entries.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
}

TEST(LogManagerTest, UnwritableTreeFailsOnlyItsOwnWork) {
    LogFolder folder;
    test::TestFilesystem filesystem(folder.Root());
    JsonWorkLogManager manager(EventTypeFromMask(kDefaultMask), kLogs, filesystem);
    // Executing the work directly, without tracking it, lets the test see its result. The cast
    // also checks which type the manager creates.
    auto work =
        std::dynamic_pointer_cast<JsonLogEventWork>(manager.CreateEventWork(EventType::Event));
    ASSERT_NE(work, nullptr);
    work->Tree().put("a", "\xFF");
    EXPECT_EQ(work->Execute().result, WorkResult::FatalError);
    // The same work is executed again with a writable tree, which shows that the failure left
    // neither it nor the log unusable.
    work->Tree().put("a", "fine");
    EXPECT_EQ(work->Execute().result, WorkResult::Success);
    // A type outside the mask succeeds without writing.
    auto skipped = manager.CreateEventWork(EventType::Complete);
    skipped->Tree().put("a", "skipped");
    EXPECT_EQ(skipped->Execute().result, WorkResult::Success);
    // Stamps begin with '[', which sorts after the empty string and before '~', so these bounds
    // admit any time. The manager is still alive here: the line must be in the file once Execute
    // returns.
    const std::vector<std::string> entries = folder.Entries("", "~");
    EXPECT_EQ(entries, std::vector<std::string>{"{\"a\":\"fine\"}"});
}

TEST(LogManagerTest, UnusableLogFolderLosesEntriesAndRecovers) {
    struct Case {
        const char* name;
        std::string logsFolder;
        // Made a regular file before logging, removed to let the log recover; empty: none.
        std::string blocker;
    };
    const Case cases[] = {
        {"FolderIsAFile", "blocked/logs", "blocked"},
        {"ParentIsAFile", "blocked/deeper/logs", "blocked"},
        {"LeavesTheRoot", "../escaped", ""},
    };
    for (const Case& c : cases) {
        test::TempFolder outer;
        // The root lies one level below the temporary folder, so that "../escaped" would still
        // land inside it, where the scan finds it and the cleanup removes it.
        const fs::path root = fs::path(outer.Path()) / "data";
        fs::create_directories(root);
        test::TestFilesystem filesystem(root.string());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // logging starts.
        if (!c.blocker.empty()) std::ofstream(root / c.blocker) << "not a folder";
        JsonWorkLogManager manager(EventTypeFromMask(kDefaultMask), c.logsFolder, filesystem);
        // Repeated, so that a first failure must not make the later calls throw or leave files.
        for (int i = 0; i < 3; ++i) manager.Log(EventType::Event, "{\"lost\":\"1\"}\n");
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(outer.Path())) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        // The blocker itself is the one regular file allowed.
        EXPECT_EQ(files, c.blocker.empty() ? 0u : 1u) << c.name;
        // Without a blocker there is nothing to remove: a folder outside the root stays refused.
        if (c.blocker.empty()) continue;
        fs::remove(root / c.blocker);
        // The same manager must now create the folders and its file. The ASSERT and the comparison
        // below also show that the lost entries are not written later.
        manager.Log(EventType::Event, "{\"kept\":\"1\"}\n");
        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator(root / c.logsFolder)) {
            logs.push_back(entry.path());
        }
        ASSERT_EQ(logs.size(), 1u) << c.name;
        EXPECT_EQ(test::ReadFile(logs[0]).substr(kStampLength), "{\"kept\":\"1\"}\n") << c.name;
    }
}

}  // namespace
}  // namespace pmx
