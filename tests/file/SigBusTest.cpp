#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "file/MemoryMappedData.h"
#include "file/SharedFile.h"
#include "file/posix/FilesystemImpl.h"
#include "file/posix/SigBusHandler.h"
#include "file/posix/SigBusHandlerSeed.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file::posix {
namespace {

using test::Outcome;

constexpr uint64_t kWhole = std::numeric_limits<uint64_t>::max();
// A death-test child still alive after this long is spinning on its fault: end it.
constexpr unsigned kDeathBoundSeconds = 60;

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

bool SigBusBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGBUS) == 1;
}

// After a guard, whatever its outcome: no jump target left armed, SIGBUS not left blocked.
bool GuardLeftNoTrace() { return !SigBusHandler::ArmedTarget() && !SigBusBlocked(); }

void Touch(const std::shared_ptr<MemoryMappedData>& map) {
    volatile uint8_t byte = map->ReadAll()[0];
    (void)byte;
}

void SetAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

// Three pages of mapped file.
class SigBusTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryMappedData> Map(const std::string& name) {
        auto file = fs_.OpenSharedFile(temp_.Path(), name, OpenType::CreateNew, true, 0, kWhole);
        EXPECT_TRUE(file->Allocate(3 * PageSize()));
        auto map = file->CreateMemoryMap(0, 3 * PageSize() - 1);
        map->Fetch();
        return map;
    }
    // A mapping whose file is then cut to nothing through another path: touching any of its
    // pages raises a real bus error.
    std::shared_ptr<MemoryMappedData> TruncatedMap(const std::string& name) {
        auto map = Map(name);
        EXPECT_EQ(truncate((temp_ / name).c_str(), 0), 0);
        return map;
    }

    test::TempFolder temp_;
    FilesystemImpl fs_;
};

TEST_F(SigBusTest, BusErrorInsideTheGuardBecomesInvalidMapAndTheProcessGoesOn) {
    auto map = TruncatedMap("f");
    const std::string data(100, 'd');
    BoundedData::ReadBuffer buffer;
    const struct {
        const char* name;
        std::function<void()> touch;
    } cases[] = {
        {"fetch", [&] { map->Fetch(); }},
        {"write",
         [&] {
             map->SetPointer(PageSize() + 7);
             map->Write(data.data(), data.size());
         }},
        {"read",
         [&] {
             map->SetPointer(0);
             map->Read(buffer, 10);
         }},
        {"process",
         [&] {
             map->ProcessAll(
                 [](const uint8_t* bytes, uint64_t, void*) noexcept {
                     volatile uint8_t byte = bytes[0];
                     (void)byte;
                 },
                 nullptr);
         }},
        {"crc", [&] { map->Crc32(); }},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            EXPECT_EQ(Outcome(c.touch), "InvalidMap") << c.name;
            EXPECT_TRUE(GuardLeftNoTrace()) << c.name;
        }
    }
    // Once the file has its length back, the same mapping works again.
    ASSERT_EQ(truncate((temp_ / "f").c_str(), 3 * PageSize()), 0);
    map->SetPointer(PageSize());
    EXPECT_EQ(map->Write("ok", 2), 2u);
    EXPECT_EQ(temp_.Read("f").substr(PageSize(), 2), "ok");
    EXPECT_TRUE(GuardLeftNoTrace());
}

// Faulting and healthy guards side by side: each thread's bus error ends only its own guard.
TEST_F(SigBusTest, GuardsOnManyThreadsCatchTheirOwnBusErrors) {
    constexpr int kRounds = 50;
    constexpr std::size_t kPairs = 3;
    std::vector<std::shared_ptr<MemoryMappedData>> broken;
    std::vector<std::shared_ptr<MemoryMappedData>> healthy;
    for (std::size_t i = 0; i < kPairs; ++i) {
        broken.push_back(TruncatedMap("broken" + std::to_string(i)));
        healthy.push_back(Map("healthy" + std::to_string(i)));
    }
    const uint32_t healthyCrc = healthy[0]->Crc32();
    std::vector<int> caught(kPairs, 0);
    std::vector<int> computed(kPairs, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kPairs; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                const auto touch = [&] {
                    round % 2 ? broken[i]->Fetch() : static_cast<void>(broken[i]->Crc32());
                };
                if (Outcome(touch) == "InvalidMap" && GuardLeftNoTrace()) ++caught[i];
            }
        });
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                if (healthy[i]->Crc32() == healthyCrc && GuardLeftNoTrace()) ++computed[i];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < kPairs; ++i) {
        EXPECT_EQ(caught[i], kRounds) << i;
        EXPECT_EQ(computed[i], kRounds) << i;
    }
}

TEST_F(SigBusTest, SeedsInstallAndRestoreTheProcessHandler) {
    EXPECT_TRUE(globalSigBusHandlerSeed.IsInstalled());
    EXPECT_EQ(SigBusHandlerSeed::Current(), &globalSigBusHandlerSeed);
    struct sigaction before {};
    sigaction(SIGBUS, nullptr, &before);
    {
        SigBusHandlerSeed inner;
        EXPECT_EQ(SigBusHandlerSeed::Current(), &inner);
        EXPECT_EQ(inner.PreviousAction().sa_sigaction, before.sa_sigaction);
        // Not back to our own handler: on to what the global seed passes on.
        EXPECT_EQ(inner.PassOnAction().sa_sigaction,
                  globalSigBusHandlerSeed.PassOnAction().sa_sigaction);
    }
    struct sigaction after {};
    sigaction(SIGBUS, nullptr, &after);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    EXPECT_EQ(SigBusHandlerSeed::Current(), &globalSigBusHandlerSeed);
}

void ExitFromPreviousHandler(int, siginfo_t*, void*) { _exit(42); }

using SigBusDeathTest = SigBusTest;

// Outside any guard this layer stays out of the way: the action in force before it runs.
TEST_F(SigBusDeathTest, BusErrorOutsideAGuardGoesToThePreviousHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto map = TruncatedMap("f");
    EXPECT_EXIT(
        {
            alarm(kDeathBoundSeconds);
            struct sigaction previous {};
            previous.sa_sigaction = ExitFromPreviousHandler;
            previous.sa_flags = SA_SIGINFO;
            sigaction(SIGBUS, &previous, nullptr);
            SigBusHandlerSeed seed;  // now in charge, with the handler above as its previous
            if (Outcome([&] { map->Fetch(); }) != "InvalidMap") _exit(1);
            Touch(map);
            _exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

// A bus error that no guard and no earlier handler takes ends the process by SIGBUS, as it
// would without this layer, rather than returning to the faulting access over and over. Each
// child starts from the default action (the sanitizers put their own handler there).
TEST_F(SigBusDeathTest, BusErrorThatNothingTakesEndsTheProcessBySigBus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto map = TruncatedMap("f");
    const struct {
        const char* name;
        std::function<void()> setUp;
    } cases[] = {
        {"default action before", [] { SetAction(SIG_DFL); }},
        {"ignored before", [] { SetAction(SIG_IGN); }},
        {"seed built over another",
         [] {
             SetAction(SIG_DFL);
             new SigBusHandlerSeed();
             new SigBusHandlerSeed();  // its previous action is our own handler
         }},
        {"no seed left, handler reached through a chained one",
         [] {
             struct sigaction ours {};
             sigaction(SIGBUS, nullptr, &ours);
             // As at exit: the last seed is gone (the child ends by _exit, which destroys
             // nothing else), while a handler that saved ours still leads to it.
             globalSigBusHandlerSeed.~SigBusHandlerSeed();
             sigaction(SIGBUS, &ours, nullptr);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                alarm(kDeathBoundSeconds);
                c.setUp();
                Touch(map);
            },
            ::testing::KilledBySignal(SIGBUS), "")
            << c.name;
    }
}

TEST_F(SigBusDeathTest, GuardWithoutTheProcessHandlerRefusesToRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto map = Map("f");
    EXPECT_EXIT(
        {
            globalSigBusHandlerSeed.~SigBusHandlerSeed();
            _exit(Outcome([&] { map->Crc32(); }) == "Unknown" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pmx::file::posix
