// The updater's driver over the engine's own transfers, against a manifest host and a download
// node on loopback that serve packages made by the packer: a signed application bundle packed
// as an archive, and a skin.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/toplevel.h>

#include "engine/service/TransferRootBuilders.h"
#include "engine/service/TransferError.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/gui/GtkPoll.h"
#include "tests/support/gui/MessageBoxCloser.h"
#include "tests/support/gui/Screenshot.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/HttpServer.h"
#include "tests/updater/ArchiveTestSupport.h"
#include "tests/updater/GuiTestApplication.h"
#include "tests/updater/TestSupport.h"
#include "tools/pack/Packer.h"
#include "updater/FileBoostLocale.h"
#include "updater/UpdaterApplicationImpl.h"
#include "updater/UpdaterFrame.h"
#include "updater/signature/BundleSignature.h"
#include "updater/signature/SignerKey.h"

namespace pmx {
namespace updater {
namespace {

namespace fs = std::filesystem;
using pmx::test::HttpCapture;
using pmx::test::HttpFault;
using pmx::test::HttpServer;
using pmx::test::MessageBoxCloser;
using test::App;
using test::RunMainLoop;
using test::ScreenshotPath;

const std::string kBundle = "Meridot Update.app";
constexpr char kExecutable[] = "meridot";
constexpr char kArchive[] = "meridot-update.tar.gz";
constexpr char kSkinId[] = "skin-en";
constexpr uint64_t kChunk = 16 * 1024;
// Where the node serves the download manager's archive.
const std::string kArchiveTarget = std::string("/packages/corvane/dm/1/") + kArchive;

GtkWidget* Widget(wxWindow* window) { return static_cast<GtkWidget*>(window->GetHandle()); }

bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string RandomBytes(std::size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The first and last byte of a request's Range header ("bytes=a-b").
// A request without one asks for everything.
std::pair<uint64_t, uint64_t> RangeOf(const HttpCapture& capture) {
    const std::string header = capture.Header("Range");
    if (header.rfind("bytes=", 0) != 0) return {0, UINT64_MAX};
    std::istringstream range(header.substr(6));
    uint64_t first = 0;
    uint64_t last = 0;
    char dash = 0;
    range >> first >> dash >> last;
    return {first, last};
}

// What the window showed while the driver ran.
struct Observed {
    std::vector<int> bars;  // each change of the bar's value, in order
    std::string title;
    int lastBar = -1;
    std::string lastStatus;
    // The window mid-download, when it was photographed.
    int midBar = -1;
    std::string midStatus;
    std::string screenshotError = "not taken";
};

// The Arkwell edition in German, with its product folder and records in a test folder, against
// a manifest host and one download node on loopback. The node serves the download manager's
// archive (a signed bundle whose executable writes its arguments) in several chunks.
class UpdaterServedTest : public ::testing::Test {
protected:
    UpdaterServedTest()
        : appData_("XDG_DATA_HOME", folder_ / "appdata"),
          key_(SignerKey::Generate()),
          params_("Arkwell/Meridot Update/Zep") {
        params_.resourcesPath = fs::path(PMX_MO_DIR).parent_path().parent_path().string();
        params_.manifestHost = manifests_.HostPort();
        params_.geolocationUrl = manifests_.Url("/geo-location");
        params_.transferAnalyticsUrl = manifests_.Url("/analytics");
        params_.eventAnalyticsUrl = manifests_.Url("/analytics");
        params_.corvanePartnerId = "corvane";
        params_.partnerId = "p1";
        params_.downloadManagerId = "dm";
        params_.name = "de=Zep $(touch pwned);en=Zep";
        params_.folder = "de=Zep 'Ordner'";
        params_.skinId = std::string("de=") + kSkinId;
        params_.packageId = "de=paket";
        params_.initialLanguage = "de";
        params_.languages = {{"de", "Deutsch"}, {"en", "English"}};
        params_.signerPublicKey = key_.PublicText();
        SetProductPath(folder_ / "product");
        manifests_.ServeBody("/analytics", "");
    }
    void TearDown() override { App().createDriver = nullptr; }

    void SetProductPath(const std::string& path) {
        params_.productPath = path;
        params_.downloadManagerResourcesPath = path + "/" + kBundle + "/Contents/Resources";
    }

    // Packs both packages, the download manager's under `policy` with `countries`, and serves
    // the output from both servers.
    void Publish(const std::string& policy = "None", std::vector<std::string> countries = {}) {
        const std::string bundle = folder_ / ("bundle/" + kBundle);
        fs::create_directories(bundle + "/Contents/MacOS");
        std::ofstream(bundle + "/Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleExecutable</key><string>"
            << kExecutable << "</string></dict></plist>";
        fs::copy_file(PMX_ARGUMENT_WRITER, bundle + "/Contents/MacOS/" + kExecutable);
        folder_.Write("bundle/" + kBundle + "/Contents/Resources/data.bin", payload_);
        BundleSignature::Sign(bundle, key_);
        fs::create_directories(folder_ / "dm");
        test::TestArchive().AddTree(bundle, kBundle).Write(folder_ / ("dm/" + std::string(kArchive)));
        folder_.Write("skin/run", "skin start");
        folder_.Write("skin/images/logo.png", "logo");

        tools::PackOptions dm;
        dm.source = folder_ / ("dm/" + std::string(kArchive));
        dm.output = folder_ / "out";
        dm.partnerId = "corvane";
        dm.packageId = "dm";
        dm.versionId = "1";
        dm.chunkSize = kChunk;
        dm.nodes = {{node_.HostPort(), 1}};
        dm.policy = policy;
        dm.countryCodes = std::move(countries);
        tools::PackOptions skin = dm;
        skin.source = folder_ / "skin";
        skin.partnerId = "p1";
        skin.packageId = kSkinId;
        skin.runPath = "run";
        skin.policy = "None";
        skin.countryCodes.clear();
        std::ostringstream warnings;
        tools::Packer::Pack(dm, warnings);
        tools::Packer::Pack(skin, warnings);

        const fs::path out = folder_ / "out";
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file()) continue;
            const std::string target = "/" + fs::relative(entry.path(), out).string();
            manifests_.ServeFile(target, entry.path());
            node_.ServeFile(target, entry.path());
        }
        ASSERT_GT(fs::file_size(folder_ / ("dm/" + std::string(kArchive))), 4 * kChunk);
    }

    // Runs the program with the driver over the engine's own transfers until its window is
    // gone, watching the window. `watch` runs on the GUI thread with the window every few
    // milliseconds while it is open.
    Observed Run(std::function<void(UpdaterFrame&, Observed&)> watch = {}) {
        auto observed = std::make_shared<Observed>();
        auto closed = std::make_shared<bool>(false);
        App().createDriver = [this, observed, closed, watch](UpdaterFrame& frame) {
            frame.Bind(wxEVT_CLOSE_WINDOW, [observed, closed, &frame](wxCloseEvent& event) {
                observed->lastBar = frame.Progress();
                observed->lastStatus = frame.StatusText();
                observed->title = frame.GetTitle().utf8_string();
                *closed = true;
                event.Skip();
            });
            pmx::test::PollOnGuiThread(
                [observed, closed, watch, &frame] {
                    if (*closed || !wxTopLevelWindows.Find(&frame)) return true;
                    if (observed->bars.empty() || observed->bars.back() != frame.Progress()) {
                        observed->bars.push_back(frame.Progress());
                    }
                    if (watch) watch(frame, *observed);
                    return false;
                },
                5);
            return std::make_unique<UpdaterApplicationImpl>(kBundle, frame, params_,
                                                            App().Messages(),
                                                            TransferRootBuilders::Production());
        };
        EXPECT_TRUE(App().CallOnInit());
        EXPECT_TRUE(RunMainLoop(std::chrono::seconds(180)));
        EXPECT_TRUE(wxTopLevelWindows.empty());
        return *observed;
    }

    const locale::FileBoostLocale& German() const { return german_; }
    std::string Launched() const { return folder_.Read("product/arguments.out"); }
    std::string InstalledBundle() const { return params_.productPath + "/" + kBundle; }
    // The node's requests for the archive, in arrival order.
    std::vector<HttpCapture> ArchiveRequests() const {
        std::vector<HttpCapture> requests;
        for (const HttpCapture& capture : node_.Captures()) {
            if (capture.target == kArchiveTarget) requests.push_back(capture);
        }
        return requests;
    }
    // Holds back the node's answers for the archive from the `first`-th request on.
    void HoldArchiveFrom(uint64_t first) {
        HttpFault hold;
        hold.path = kArchiveTarget;
        hold.first = first;
        hold.hold = true;
        node_.AddFault(hold);
    }
    void ReleaseArchive() {
        node_.ClearFaults();
        node_.ReleaseHeld();
    }

    file::test::TempFolder folder_;
    test::ScopedEnv appData_;
    SignerKey key_;
    UpdaterParams params_;
    HttpServer manifests_;
    HttpServer node_;
    const std::string payload_ = RandomBytes(8 * kChunk + 123, 7);
    const locale::FileBoostLocale german_{App().Messages().Domain(), PMX_MO_DIR, "de"};
};

// Every status text the German window can show for a time remaining.
std::set<std::string> GermanTimesRemaining(const locale::FileBoostLocale& german) {
    std::set<std::string> texts;
    for (int32_t s = -1; s < 120; ++s) texts.insert(german.FormatSecondsRemaining(s));
    for (int32_t s = 120; s < 48 * 3600; s += 60) texts.insert(german.FormatSecondsRemaining(s));
    return texts;
}

TEST_F(UpdaterServedTest, PackagesFromTheNodeAreInstalledVerifiedAndLaunched) {
    Publish();
    // Two pieces of the archive arrive, the rest waits: the window is seen mid-download.
    HoldArchiveFrom(3);
    std::unique_ptr<pmx::test::DrawCounter> draws;
    MessageBoxCloser boxes;
    const Observed seen = Run([&](UpdaterFrame& frame, Observed& observed) {
        if (observed.midBar >= 0) return;
        const int bar = frame.Progress();
        if (bar <= 0 || bar >= UpdaterFrame::kBarRange) return;
        if (!draws) {
            draws = std::make_unique<pmx::test::DrawCounter>(Widget(&frame));
            frame.Refresh();
            return;
        }
        if (!pmx::test::IsMapped(Widget(&frame)) || draws->Count() == 0) return;
        draws.reset();
        observed.midBar = frame.Progress();
        observed.midStatus = frame.StatusText();
        pmx::test::SaveWindowPng(Widget(&frame), ScreenshotPath("served-mid-download.png"),
                                 observed.screenshotError);
        std::cout << "Screenshot: " << ScreenshotPath("served-mid-download.png") << std::endl;
        ReleaseArchive();
    });

    ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].message;
    const std::string game = "Zep $(touch pwned)";
    EXPECT_EQ(seen.title, German().TranslateFormat(App().Messages().TitleFormat(), game));
    // The bar moved forward only, stood between the ends while the node held back, and ended
    // full with the launch text.
    EXPECT_TRUE(std::is_sorted(seen.bars.begin(), seen.bars.end()))
        << ::testing::PrintToString(seen.bars);
    EXPECT_GT(seen.midBar, 0);
    EXPECT_LT(seen.midBar, UpdaterFrame::kBarRange);
    EXPECT_EQ(seen.screenshotError, "");
    EXPECT_EQ(GermanTimesRemaining(German()).count(seen.midStatus), 1u) << seen.midStatus;
    EXPECT_EQ(seen.lastBar, UpdaterFrame::kBarRange);
    EXPECT_EQ(seen.lastStatus, German().TranslateFormat(App().Messages().LaunchFormat(), game));

    // Unpacked and verified in place, the skin inside it, and started exactly so.
    ASSERT_TRUE(WaitUntil([&] { return !Launched().empty(); }));
    EXPECT_NO_THROW(BundleSignature::Verify(InstalledBundle(), key_,
                                            std::string("Contents/Resources/") + kSkinId));
    EXPECT_TRUE(folder_.Read("product/" + kBundle + "/Contents/Resources/data.bin") == payload_);
    EXPECT_EQ(folder_.Read("product/" + kBundle + "/Contents/Resources/skin-en/run"),
              "skin start");
    const std::string record = Launched();
    std::vector<std::string> received;
    for (std::size_t at = 0; at < record.size();) {
        const std::size_t end = record.find('\0', at);
        received.push_back(record.substr(at, end - at));
        at = end + 1;
    }
    const std::vector<std::string> expected = {
        "session-leader", "-host",   manifests_.HostPort(), "-id",      "p1",
        "-package",       "paket",   "-name",               game,       "-folder",
        "Zep 'Ordner'",   "-locale", "de",                  "-skin",    "skin-en/run"};
    EXPECT_EQ(received, expected);
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
}

// Each failure ends in exactly one translated box, the window closes, and nothing is launched.
TEST_F(UpdaterServedTest, EachFailureIsOneTranslatedErrorBoxThenTheWindowCloses) {
    const pmx::test::ClosedPort closed;
    struct Case {
        const char* name;
        TransferError shown;
    };
    const Case cases[] = {
        {"location restricted", TransferError::LocationRestricted},
        {"unreachable manifest host", TransferError::NetworkError},
        {"product folder cannot be written", TransferError::FileAccessError},
    };
    // Served packages only let the archive through to places that allow it.
    Publish("Whitelist", {"DE"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string index = std::to_string(&c - cases);
        SetProductPath(folder_ / ("product-" + index));
        params_.manifestHost = manifests_.HostPort();
        if (name == "unreachable manifest host") {
            params_.manifestHost = closed.HostPort();
        } else if (name == "product folder cannot be written") {
            // A regular file where a folder must go: no one may write there, not even root.
            folder_.Write("a-file", "");
            SetProductPath(folder_ / "a-file/product");
        }
        const std::string screenshot = ScreenshotPath("served-error-" + index + ".png");
        MessageBoxCloser boxes(screenshot);
        Run();

        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title,
                  German().TranslateFormat(App().Messages().ErrorTitleFormat(),
                                           "Zep $(touch pwned)"));
        const std::string english = App().Messages().FromTransferError(c.shown);
        EXPECT_EQ(boxes.Boxes()[0].message, German().Translate(english));
        EXPECT_NE(boxes.Boxes()[0].message, english) << "translated";
        EXPECT_EQ(boxes.Boxes()[0].screenshotError, "");
        std::cout << "Screenshot: " << screenshot << std::endl;
        EXPECT_FALSE(fs::exists(params_.productPath + "/arguments.out")) << "nothing launched";
    }
}

// A run closed mid-download leaves its records; the next run takes up from them and fetches
// none of the archive's bytes the node already delivered.
TEST_F(UpdaterServedTest, ClosingMidDownloadStopsAndTheNextRunResumesFromTheRecords) {
    Publish();
    constexpr uint64_t kDelivered = 3;
    HoldArchiveFrom(kDelivered + 1);
    const uint64_t archiveSize = fs::file_size(folder_ / ("dm/" + std::string(kArchive)));
    std::vector<std::pair<uint64_t, uint64_t>> delivered;
    MessageBoxCloser boxes;
    const Observed first = Run([&](UpdaterFrame& frame, Observed&) {
        const std::vector<HttpCapture> requests = ArchiveRequests();
        if (requests.size() <= kDelivered) return;
        if (delivered.empty()) {
            for (uint64_t i = 0; i < kDelivered; ++i) delivered.push_back(RangeOf(requests[i]));
        }
        // Closed as a person would, once the window counts what the node delivered.
        uint64_t bytes = 0;
        for (const auto& [low, high] : delivered) bytes += high - low + 1;
        if (frame.Progress() < UpdaterFrame::ProgressPercent(bytes, archiveSize)) return;
        frame.Close();
    });
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(delivered.size(), kDelivered);
    EXPECT_LT(first.lastBar, UpdaterFrame::kBarRange);
    EXPECT_FALSE(fs::exists(folder_ / "product/arguments.out")) << "nothing launched";

    const std::size_t before = node_.Captures().size();
    ReleaseArchive();
    const Observed second = Run();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(second.lastBar, UpdaterFrame::kBarRange);
    ASSERT_TRUE(WaitUntil([&] { return !Launched().empty(); }));
    EXPECT_TRUE(folder_.Read("product/" + kBundle + "/Contents/Resources/data.bin") == payload_);
    const std::vector<HttpCapture> all = node_.Captures();
    std::size_t fetched = 0;
    for (std::size_t i = before; i < all.size(); ++i) {
        if (all[i].target != kArchiveTarget) continue;
        ++fetched;
        const auto [low, high] = RangeOf(all[i]);
        for (const auto& [doneLow, doneHigh] : delivered) {
            EXPECT_TRUE(high < doneLow || low > doneHigh)
                << "bytes " << low << "-" << high << " fetched again";
        }
    }
    EXPECT_GT(fetched, 0u) << "the rest came in the second run";
}

}  // namespace
}  // namespace updater
}  // namespace pmx
