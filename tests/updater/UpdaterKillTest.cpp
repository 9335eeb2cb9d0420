// The updater program killed at chosen moments of its run (SIGKILL, no chance to tidy up): its
// next run must finish the install, and at no point may an application be started or left in
// place that does not pass its signature check.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/trust/SignerKey.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/gui/XvfbDisplay.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/updater/ServedPackages.h"
#include "tests/updater/TestSupport.h"
#include "updater/InfoPlistEditor.h"
#include "updater/UpdaterParamsSource.h"
#include "updater/signature/BundleSignature.h"

namespace pmx::updater {
namespace {

namespace fs = std::filesystem;
using file::test::TempFolder;
using test::kServedBundle;

constexpr auto kRunDeadline = std::chrono::seconds(120);
const std::string kSkinFolder = std::string("Contents/Resources/") + test::kServedSkinId;

// The product folder's entries that appear or move, as they happen.
class FolderEvents {
public:
    explicit FolderEvents(const std::string& folder)
        : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ < 0 ||
            inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
            throw std::runtime_error("cannot watch " + folder);
        }
    }
    ~FolderEvents() { close(fd_); }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // Waits up to `timeoutMs` for the next events; true when one of them matches.
    bool Next(const std::function<bool(uint32_t mask, const std::string& name)>& match,
              int timeoutMs) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) return false;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        bool matched = false;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            matched = matched || match(event->mask, event->len ? event->name : "");
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return matched;
    }

private:
    const int fd_;
};

// One installation of the Arkwell edition in a test folder: a previous, signed product
// application in place, the updater's own bundle (the real program) set to the loopback
// servers, and its records and product folder below the test's application data.
class Installation {
public:
    Installation()
        : appData_("XDG_DATA_HOME", folder_ / "appdata"),
          key_(SignerKey::Generate()),
          product_(folder_ / "appdata/Arkwell/Meridot Update/Zep") {
        served_.Publish(PMX_ARGUMENT_WRITER);
        test::WriteSignedBundle(product_ + "/" + kServedBundle, PMX_ARGUMENT_WRITER, "previous",
                                key_);

        const std::string contents = folder_ / "updater/Meridot Update.app/Contents";
        fs::create_directories(contents);
        fs::copy(PMX_BUNDLE_CONTENTS, contents, fs::copy_options::recursive);
        InfoPlistEditor info(contents + "/Info.plist");
        const auto set = [&](const std::string& key, const std::string& value) {
            info.SetString(UpdaterParamsSource::kKeyPrefix + key, value);
        };
        set("ManifestHost", served_.Manifests().HostPort());
        set("GeolocationUrl", served_.Manifests().Url("/geo-location"));
        set("TransferAnalyticsUrl", served_.Manifests().Url("/analytics"));
        set("EventAnalyticsUrl", served_.Manifests().Url("/analytics"));
        set("CorvanePartnerId", "corvane");
        set("PartnerId", "p1");
        set("DownloadManagerId", "dm");
        set("SkinId", test::kServedSkinId);
        set("PackageId", "paket");
        set("Name", "Zep");
        set("Folder", "Zep");
        set("SignerPublicKey", key_.PublicText());
        info.Remove(UpdaterParamsSource::kKeyPrefix + std::string("Languages"));
        info.Save();
        program_ = contents + "/MacOS/meridot-update";
    }

    pid_t Start() {
        auto output = std::make_unique<TempFolder>();
        const pid_t child = pmx::test::SpawnWithOutput({program_}, *output);
        outputs_[child] = std::move(output);
        return child;
    }
    // Waits for the program to end; its exit status, or -1 when it was killed or did not end
    // in time (it is killed then).
    int Wait(pid_t child) {
        int status = 0;
        const bool ended = test::WaitUntil(
            [&] { return waitpid(child, &status, WNOHANG) == child; }, kRunDeadline);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A run that holds the product folder: its download is under way and held up until
    // Served().ReleaseArchive(). -1 when it did not get that far.
    pid_t StartHoldingTheProduct() {
        served_.HoldArchiveFrom(2);
        const pid_t child = Start();
        if (child <= 0 ||
            !test::WaitUntil([&] { return !served_.ArchiveRequests().empty(); }, kRunDeadline)) {
            return -1;
        }
        return child;
    }
    // What the run `child` wrote to its standard error.
    std::string Output(pid_t child) const {
        const auto found = outputs_.find(child);
        return found == outputs_.end() ? "" : found->second->Read("stderr");
    }

    // Whether the bundle in place passes its signature check, and which one it is.
    bool InstalledVerifies() const {
        try {
            BundleSignature::Verify(Installed(), key_, kSkinFolder);
            return true;
        } catch (const std::exception& e) {
            std::cerr << "The installed bundle: " << e.what() << '\n';
            return false;
        }
    }
    std::string InstalledData() const {
        return folder_.Read("appdata/Arkwell/Meridot Update/Zep/" + kServedBundle +
                            "/Contents/Resources/data.bin");
    }
    std::string Installed() const { return product_ + "/" + kServedBundle; }
    const std::string& Product() const { return product_; }
    std::string Launched() const { return Read(product_ + "/arguments.out"); }
    // One line per launch: "skin" when the launched bundle had its skin in place.
    std::string Launches() const { return Read(product_ + "/launches.out"); }
    std::string Read(const std::string& path) const {
        return fs::exists(path) ? folder_.Read(fs::relative(path, folder_.Path()).string()) : "";
    }
    test::ServedPackages& Served() { return served_; }

private:
    TempFolder folder_;
    test::ScopedEnv appData_;
    SignerKey key_;
    test::ServedPackages served_{folder_, key_};
    const std::string product_;
    std::string program_;
    std::map<pid_t, std::unique_ptr<TempFolder>> outputs_;
};

// Whether the child has ended, leaving it to be waited for.
bool Ended(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

// The program's windows on a private X server, with the environment a desktop session gives.
class ProgramDisplay {
public:
    ProgramDisplay()
        // The server ends with its last client: this one keeps it up between the program's runs.
        : client_(gdk_display_open(display_.Name().c_str()), gdk_display_close),
          displayName_("DISPLAY", display_.Name()) {}
    bool Open() const { return client_ != nullptr; }

private:
    const pmx::test::XvfbDisplay display_;
    const std::unique_ptr<GdkDisplay, void (*)(GdkDisplay*)> client_;
    const test::ScopedEnv displayName_;
    const test::ScopedEnv backend_{"GDK_BACKEND", "x11"};
    const test::ScopedEnv noBridge_{"NO_AT_BRIDGE", "1"};
    const test::ScopedEnv settings_{"GSETTINGS_BACKEND", "memory"};
    const test::ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
    // The toolkit keeps caches for the life of the process; a killed child reports nothing.
    const test::ScopedEnv sanitizer_{"ASAN_OPTIONS", "detect_leaks=0"};
};

TEST(UpdaterKillTest, TheRunAfterAKillFinishesTheInstallAndNeverStartsAnUncheckedBundle) {
    const ProgramDisplay display;
    ASSERT_TRUE(display.Open());

    // A new draw each run; --gtest_random_seed repeats one.
    const auto seed = static_cast<uint32_t>(::testing::UnitTest::GetInstance()->random_seed());
    std::cout << "Seed (--gtest_random_seed): " << seed << std::endl;
    std::mt19937 random(seed);
    // The archive comes in at least four pieces: a kill after one to three of them.
    const uint64_t delivered = std::uniform_int_distribution<uint64_t>(1, 3)(random);

    struct Moment {
        const char* name;
        bool beforeSwap;
        // Whether the product folder's event is the one to kill at.
        std::function<bool(uint32_t, const std::string&)> at;
    };
    const Moment moments[] = {
        {"mid-download", true, nullptr},
        {"unpacking", true,
         [](uint32_t mask, const std::string& name) {
             return (mask & IN_CREATE) && name.rfind(".install-", 0) == 0;
         }},
        {"between moving the old bundle out and the new one in", false,
         [](uint32_t mask, const std::string& name) {
             return (mask & IN_MOVED_FROM) && name == kServedBundle;
         }},
        {"right after the swap", false,
         [](uint32_t mask, const std::string& name) {
             return (mask & IN_MOVED_TO) && name == kServedBundle;
         }},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        Installation installation;
        FolderEvents events(installation.Product());
        if (!moment.at) installation.Served().HoldArchiveFrom(delivered + 1);

        const pid_t first = installation.Start();
        ASSERT_GT(first, 0);
        bool reached = false;
        if (!moment.at) {
            reached = test::WaitUntil(
                [&] { return installation.Served().ArchiveRequests().size() > delivered; },
                kRunDeadline);
        } else {
            const auto end = std::chrono::steady_clock::now() + kRunDeadline;
            while (!reached && std::chrono::steady_clock::now() < end &&
                   waitpid(first, nullptr, WNOHANG) == 0) {
                reached = events.Next(moment.at, 100);
            }
        }
        kill(first, SIGKILL);
        EXPECT_EQ(installation.Wait(first), -1);
        ASSERT_TRUE(reached) << installation.Output(first);

        // Whatever the kill interrupted, a checked bundle is in place, and nothing started
        // before the swap.
        EXPECT_TRUE(installation.InstalledVerifies());
        if (moment.beforeSwap) {
            EXPECT_EQ(installation.Launched(), "");
        }

        installation.Served().ReleaseArchive();
        fs::remove(installation.Product() + "/arguments.out");
        const pid_t second = installation.Start();
        ASSERT_GT(second, 0);
        EXPECT_EQ(installation.Wait(second), 0) << installation.Output(second);
        ASSERT_TRUE(test::WaitUntil([&] { return !installation.Launched().empty(); }))
            << installation.Output(second);
        EXPECT_TRUE(installation.InstalledVerifies());
        EXPECT_TRUE(installation.InstalledData() == installation.Served().Payload());
        EXPECT_EQ(installation.Read(installation.Installed() + "/" + kSkinFolder + "/run"),
                  "skin start");
        for (const auto& entry : fs::directory_iterator(installation.Product())) {
            EXPECT_NE(entry.path().filename().string().rfind(".install-", 0), 0u)
                << "staging left behind: " << entry.path();
        }
    }
}

// Two updaters on one product folder take turns: the second waits for the first to launch,
// then installs over it, and each launch finds a whole bundle with its skin.
TEST(UpdaterKillTest, TwoUpdatersOnOneProductFolderInstallOneAfterTheOther) {
    const ProgramDisplay display;
    ASSERT_TRUE(display.Open());
    Installation installation;
    // The first holds the product until the second says it waits for it.
    const pid_t first = installation.StartHoldingTheProduct();
    ASSERT_GT(first, 0);
    const pid_t second = installation.Start();
    ASSERT_GT(second, 0);
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            return installation.Output(second).find("waiting for it") != std::string::npos ||
                   Ended(second);
        },
        kRunDeadline));
    EXPECT_NE(installation.Output(second).find("/.update.lock'; waiting for it"), std::string::npos)
        << installation.Output(second);
    installation.Served().ReleaseArchive();

    EXPECT_EQ(installation.Wait(first), 0) << installation.Output(first);
    EXPECT_EQ(installation.Wait(second), 0) << installation.Output(second);
    ASSERT_TRUE(test::WaitUntil([&] { return installation.Launches() == "skin\nskin\n"; }))
        << installation.Launches() << installation.Output(second);
    EXPECT_TRUE(installation.InstalledVerifies());
    EXPECT_EQ(installation.Read(installation.Installed() + "/" + kSkinFolder + "/run"),
              "skin start");
}

// The kernel drops a killed updater's lock: the next run does not wait for it.
TEST(UpdaterKillTest, AnUpdaterKilledWhileHoldingTheProductDoesNotBlockTheNext) {
    const ProgramDisplay display;
    ASSERT_TRUE(display.Open());
    Installation installation;
    const pid_t first = installation.StartHoldingTheProduct();
    ASSERT_GT(first, 0);
    kill(first, SIGKILL);
    EXPECT_EQ(installation.Wait(first), -1);

    installation.Served().ReleaseArchive();
    const pid_t second = installation.Start();
    ASSERT_GT(second, 0);
    EXPECT_EQ(installation.Wait(second), 0) << installation.Output(second);
    ASSERT_TRUE(test::WaitUntil([&] { return installation.Launches() == "skin\n"; }))
        << installation.Launches() << installation.Output(second);
    EXPECT_TRUE(installation.InstalledVerifies());
}

}  // namespace
}  // namespace pmx::updater
