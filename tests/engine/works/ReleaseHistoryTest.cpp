/*
 * Checks that the highest accepted release number is kept on disk per partner and package, and
 * never goes down. The tests write through one object and read back through a newly built one on
 * the same folder, so a number held only in memory would not pass. They cover a sequence of
 * accepts, eight processes accepting at once, and a path that cannot hold the records.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/works/ReleaseHistory.h"
#include "tests/file/FileTestSupport.h"

namespace pmx {
namespace {

TEST(ReleaseHistoryTest, NumbersOnlyGrowPerPartnerAndPackage) {
    file::test::TempFolder folder;
    const ReleaseHistory history(folder / "releases");
    // With nothing accepted yet, the highest number reads as 0.
    EXPECT_EQ(history.HighestAccepted("acme", "app"), 0u);
    const struct {
        const char* partner;
        const char* package;
        uint64_t accepted;
        uint64_t highest;
    } steps[] = {
        {"acme", "app", 2, 2},  {"acme", "app", 1, 2},   // an older release never lowers the record
        {"acme", "app", 2, 2},  {"acme", "tool", 1, 1},  // another package has its own record
        {"other", "app", 7, 7},                          // and so has another partner's
        {"acme", "app", 5, 5},
    };
    for (const auto& step : steps) {
        history.Accept(step.partner, step.package, step.accepted);
        EXPECT_EQ(ReleaseHistory(folder / "releases").HighestAccepted(step.partner, step.package),
                  step.highest)
            << step.partner << "/" << step.package << " after " << step.accepted;
    }
}

// Processes that accept releases of one package at once leave the highest of them.
TEST(ReleaseHistoryTest, ProcessesAcceptingAtOnceLeaveTheHighest) {
    file::test::TempFolder folder;
    const std::string releases = folder / "releases";
    std::vector<pid_t> children;
    for (uint64_t number = 1; number <= 8; ++number) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must end in _exit: returning would run the remaining tests a second time in
        // the copied process.
        if (child == 0) {
            // Descending numbers race the higher ones written first.
            for (uint64_t round = 0; round < 50; ++round) {
                // The first child offers 8 and the last 1, fifty times each, so a low number often
                // arrives after 8 is recorded.
                ReleaseHistory(releases).Accept("acme", "app", 9 - number);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    // Every child is reaped before the read below, so no accept is still running.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(ReleaseHistory(releases).HighestAccepted("acme", "app"), 8u);
}

TEST(ReleaseHistoryTest, ARecordThatCannotBeWrittenIsAnErrorNamingIt) {
    file::test::TempFolder folder;
    // A plain file in the folder's place makes the write fail even for root, which permission bits
    // would not.
    folder.Write("releases", "a file where the folder must be");
    const ReleaseHistory history(folder / "releases");
    try {
        history.Accept("acme", "app", 1);
        FAIL() << "accepted into a file";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(folder / "releases"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace pmx
