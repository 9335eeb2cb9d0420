#include <cstring>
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

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

bool SigBusBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGBUS) == 1;
}

// A mapping of three pages whose file is then cut to nothing through another descriptor:
// touching any of its pages raises a real bus error.
class SigBusTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryMappedData> TruncatedMap(const std::string& name) {
        auto file = fs_.OpenSharedFile(temp_.Path(), name, OpenType::CreateNew, true, 0, kWhole);
        EXPECT_TRUE(file->Allocate(3 * PageSize()));
        auto map = file->CreateMemoryMap(0, 3 * PageSize() - 1);
        map->Fetch();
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
             map->ProcessAll([](const uint8_t* bytes, uint64_t) {
                 volatile uint8_t byte = bytes[0];
                 (void)byte;
             });
         }},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            EXPECT_EQ(Outcome(c.touch), "InvalidMap") << c.name;
            EXPECT_FALSE(SigBusBlocked()) << c.name;
        }
    }
    // Once the file has its length back, the same mapping works again.
    ASSERT_EQ(truncate((temp_ / "f").c_str(), 3 * PageSize()), 0);
    map->SetPointer(PageSize());
    EXPECT_EQ(map->Write("ok", 2), 2u);
    EXPECT_EQ(temp_.Read("f").substr(PageSize(), 2), "ok");
}

TEST_F(SigBusTest, GuardsOnManyThreadsCatchTheirOwnBusErrors) {
    std::vector<std::shared_ptr<MemoryMappedData>> maps;
    for (int i = 0; i < 4; ++i) maps.push_back(TruncatedMap("f" + std::to_string(i)));
    std::vector<int> caught(maps.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                if (Outcome([&] { maps[i]->Fetch(); }) == "InvalidMap" && !SigBusBlocked()) {
                    ++caught[i];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const int count : caught) EXPECT_EQ(count, 50);
}

TEST_F(SigBusTest, GuardReturnsResultsAndPassesExceptionsThrough) {
    EXPECT_EQ(SigBusHandler().Execute([] { return 42; }), 42);
    EXPECT_THROW(SigBusHandler().ExecuteVoid([] { throw std::runtime_error("inner"); }),
                 std::runtime_error);
    EXPECT_EQ(Outcome([&] { TruncatedMap("g")->Fetch(); }), "InvalidMap");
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
            struct sigaction previous {};
            previous.sa_sigaction = ExitFromPreviousHandler;
            previous.sa_flags = SA_SIGINFO;
            sigaction(SIGBUS, &previous, nullptr);
            SigBusHandlerSeed seed;  // now in charge, with the handler above as its previous
            if (Outcome([&] { map->Fetch(); }) != "InvalidMap") _exit(1);
            volatile uint8_t byte = map->ReadAll()[0];
            (void)byte;
            _exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

TEST_F(SigBusDeathTest, BusErrorOutsideAGuardWithTheDefaultActionEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto map = TruncatedMap("f");
    EXPECT_DEATH(
        {
            volatile uint8_t byte = map->ReadAll()[0];
            (void)byte;
        },
        "");
}

}  // namespace
}  // namespace pmx::file::posix
