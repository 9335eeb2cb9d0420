// The updater's driver over the engine's own transfers, against a manifest host and a download
// node on loopback that serve packages made by the packer: a signed application bundle packed
// as an archive, and a skin.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/toplevel.h>

#include "engine/model/TransferError.h"
#include "engine/service/TransferRootBuilders.h"
#include "engine/trust/SignerKey.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/gui/GtkPoll.h"
#include "tests/support/gui/MessageBoxCloser.h"
#include "tests/support/gui/Screenshot.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/HttpCapture.h"
#include "tests/updater/GuiTestApplication.h"
#include "tests/updater/ServedPackages.h"
#include "tests/updater/TestSupport.h"
#include "updater/FileBoostLocale.h"
#include "updater/UpdaterApplicationImpl.h"
#include "updater/UpdaterFrame.h"
#include "updater/signature/BundleSignature.h"

namespace pmx {
namespace updater {
namespace {

namespace fs = std::filesystem;
using pmx::test::HttpCapture;
using pmx::test::MessageBoxCloser;
using test::App;
using test::RunMainLoop;
using test::ScreenshotPath;

const std::string& kBundle = test::kServedBundle;
constexpr const char* kSkinId = test::kServedSkinId;

GtkWidget* Widget(wxWindow* window) { return static_cast<GtkWidget*>(window->GetHandle()); }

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
          params_(test::GermanTestEdition(
              {served_.Manifests().HostPort(), served_.Manifests().Url("/geo-location"),
               served_.Manifests().Url("/analytics")},
              kSkinId, key_.PublicText())) {
        SetProductPath(folder_ / "product");
    }
    void TearDown() override { App().createDriver = nullptr; }

    void SetProductPath(const std::string& path) { test::SetProductPath(params_, kBundle, path); }

    void Publish(const std::string& policy = "None", std::vector<std::string> countries = {}) {
        served_.Publish(PMX_ARGUMENT_WRITER, policy, std::move(countries));
        ASSERT_GT(fs::file_size(served_.ArchivePath()), 4 * test::kServedChunk);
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
            return std::make_unique<UpdaterApplicationImpl>(
                kBundle, frame, params_, App().Messages(), TransferRootBuilders::Production());
        };
        EXPECT_TRUE(App().CallOnInit());
        EXPECT_TRUE(RunMainLoop(std::chrono::seconds(180)));
        EXPECT_TRUE(wxTopLevelWindows.empty());
        return *observed;
    }

    const locale::FileBoostLocale& German() const { return german_; }
    std::string Launched() const { return folder_.Read("product/arguments.out"); }
    std::string InstalledBundle() const { return params_.productPath + "/" + kBundle; }

    file::test::TempFolder folder_;
    test::ScopedEnv appData_;
    SignerKey key_;
    test::ServedPackages served_{folder_, key_};
    UpdaterParams params_;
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
    served_.HoldArchiveFrom(3);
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
        served_.ReleaseArchive();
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
    ASSERT_TRUE(test::WaitUntil([&] { return !Launched().empty(); }));
    EXPECT_NO_THROW(BundleSignature::Verify(InstalledBundle(), key_,
                                            std::string("Contents/Resources/") + kSkinId));
    EXPECT_TRUE(folder_.Read("product/" + kBundle + "/Contents/Resources/data.bin") ==
                served_.Payload());
    EXPECT_EQ(folder_.Read("product/" + kBundle + "/Contents/Resources/skin-en/run"), "skin start");
    const std::string record = Launched();
    std::vector<std::string> received;
    for (std::size_t at = 0; at < record.size();) {
        const std::size_t end = record.find('\0', at);
        received.push_back(record.substr(at, end - at));
        at = end + 1;
    }
    const std::vector<std::string> expected = {"session-leader",
                                               "-host",
                                               served_.Manifests().HostPort(),
                                               "-id",
                                               "p1",
                                               "-package",
                                               "paket",
                                               "-name",
                                               game,
                                               "-folder",
                                               "Zep 'Ordner'",
                                               "-locale",
                                               "de",
                                               "-skin",
                                               "skin-en/run"};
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
        params_.manifestHost = served_.Manifests().HostPort();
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
        EXPECT_EQ(
            boxes.Boxes()[0].title,
            German().TranslateFormat(App().Messages().ErrorTitleFormat(), "Zep $(touch pwned)"));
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
    served_.HoldArchiveFrom(kDelivered + 1);
    const uint64_t archiveSize = fs::file_size(served_.ArchivePath());
    std::vector<std::pair<uint64_t, uint64_t>> delivered;
    MessageBoxCloser boxes;
    const Observed first = Run([&](UpdaterFrame& frame, Observed&) {
        const std::vector<HttpCapture> requests = served_.ArchiveRequests();
        if (requests.size() <= kDelivered) return;
        if (delivered.empty()) {
            for (uint64_t i = 0; i < kDelivered; ++i)
                delivered.push_back(test::RangeOf(requests[i]));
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

    const std::size_t before = served_.Node().Captures().size();
    served_.ReleaseArchive();
    const Observed second = Run();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(second.lastBar, UpdaterFrame::kBarRange);
    ASSERT_TRUE(test::WaitUntil([&] { return !Launched().empty(); }));
    EXPECT_TRUE(folder_.Read("product/" + kBundle + "/Contents/Resources/data.bin") ==
                served_.Payload());
    const std::vector<HttpCapture> all = served_.Node().Captures();
    std::size_t fetched = 0;
    for (std::size_t i = before; i < all.size(); ++i) {
        if (all[i].target != test::kServedArchiveTarget) continue;
        ++fetched;
        const auto [low, high] = test::RangeOf(all[i]);
        for (const auto& [doneLow, doneHigh] : delivered) {
            EXPECT_TRUE(high < doneLow || low > doneHigh)
                << "bytes " << low << "-" << high << " fetched again";
        }
    }
    EXPECT_GT(fetched, 0u) << "the rest came in the second run";
}

// The installed bundle as a person would find it, leaving out the skin folder, which is the
// skin's own transfer's to fill.
std::map<std::string, std::string> BundleWithoutSkin(const std::string& bundle) {
    std::map<std::string, std::string> snapshot = test::Snapshot(bundle);
    const std::string skin = std::string("Contents/Resources/") + kSkinId;
    for (auto it = snapshot.begin(); it != snapshot.end();) {
        const bool inSkin = it->first == skin || it->first.rfind(skin + "/", 0) == 0;
        it = inSkin ? snapshot.erase(it) : std::next(it);
    }
    return snapshot;
}

// Repositories that replay, downgrade, alter or forge what the updater downloads: each is
// refused with one box, nothing is installed or launched, and the installed bundle stays as it
// was to the byte. A publisher rotating keys, though, gets through with the second listed key.
TEST_F(UpdaterServedTest, HostileRepositoriesAreRefusedAndTheInstallationStays) {
    const SignerKey stranger = SignerKey::Generate();
    const std::string engineRefusal =
        German().Translate(App().Messages().FromTransferError(TransferError::DataError));
    const std::string installRefusal =
        German().TranslateFormat(App().Messages().LaunchErrorFormat(), "Zep $(touch pwned)");
    struct Case {
        const char* name;
        // What the output says about the refusal; null for a row that installs.
        const char* reason;
        const std::string& box;
    };
    const Case cases[] = {
        {"rollback", "release 3 is older than release 5 already accepted", engineRefusal},
        {"older bundle",
         "the new bundle's version 1.9 is older than the installed bundle's version 1.10",
         installRefusal},
        {"no archive", "the package manifest differs from the signed one", engineRefusal},
        {"unsigned skin", "/manifests/skin-en/current.release: HTTP 404", engineRefusal},
        {"signed by a key not in the setting", "signed by no trusted key", engineRefusal},
        {"signed by the second of two listed keys", nullptr, engineRefusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string index = std::to_string(&c - cases);
        file::test::TempFolder repository;
        test::ServedPackages served(repository, key_);
        params_ = test::GermanTestEdition(
            {served.Manifests().HostPort(), served.Manifests().Url("/geo-location"),
             served.Manifests().Url("/analytics")},
            kSkinId, key_.PublicText());
        // Each row its own records, and its own highest accepted releases.
        params_.productFolder += "-" + index;
        SetProductPath(folder_ / ("hostile-" + index));
        test::WriteSignedBundle(InstalledBundle(), PMX_ARGUMENT_WRITER, "previous", key_, "1.10");
        const std::string launched = params_.productPath + "/arguments.out";

        test::Publication publication = served.Signed();
        publication.bundleVersion = "2.0";
        if (name == "rollback") {
            // Release 5 is installed first; then the repository serves release 3.
            publication.releaseNumber = 5;
            served.Publish(PMX_ARGUMENT_WRITER, publication);
            MessageBoxCloser none;
            Run();
            ASSERT_TRUE(none.Boxes().empty()) << none.Boxes()[0].message;
            ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(launched); }));
            fs::remove(launched);
            publication.releaseNumber = 3;
        } else if (name == "older bundle") {
            publication.bundleVersion = "1.9";
        } else if (name == "unsigned skin") {
            publication.skinSigner.reset();
        } else if (name == "signed by a key not in the setting") {
            publication.dmSigner = stranger;
            publication.skinSigner = stranger;
        } else if (name == "signed by the second of two listed keys") {
            params_.signerPublicKey = stranger.PublicText() + ", " + key_.PublicText();
        }
        served.Publish(PMX_ARGUMENT_WRITER, publication);
        if (name == "no archive") {
            // The archive served as a plain file: the old bundle would be started as it is. The
            // release document stays as signed.
            const std::string manifest =
                repository.Read(fs::relative(served.Output(), repository.Path()).string() +
                                "/manifests/dm/current.xml");
            const std::string archive = test::kServedArchive;
            const std::string plain = archive.substr(0, archive.size() - 3);
            std::string altered = manifest;
            for (auto at = altered.find(archive); at != std::string::npos;
                 at = altered.find(archive, at)) {
                altered.replace(at, archive.size(), plain);
            }
            ASSERT_NE(altered.find("<run>" + plain + "</run>"), std::string::npos) << altered;
            for (const char* target : {"/manifests/dm/current.xml", "/manifests/dm/1.xml"}) {
                served.Manifests().ServeBody(target, altered);
            }
            served.Node().ServeFile("/packages/corvane/dm/1/" + plain, served.ArchivePath());
        }
        const auto before = BundleWithoutSkin(InstalledBundle());
        MessageBoxCloser boxes(ScreenshotPath("served-hostile-" + index + ".png"));
        ::testing::internal::CaptureStderr();
        Run();
        const std::string output = ::testing::internal::GetCapturedStderr();

        if (!c.reason) {
            ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].message;
            ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(launched); }));
            EXPECT_NO_THROW(BundleSignature::Verify(InstalledBundle(), params_.SignerKeys(),
                                                    std::string("Contents/Resources/") + kSkinId));
            EXPECT_TRUE(folder_.Read("hostile-" + index + "/" + kBundle +
                                     "/Contents/Resources/data.bin") == served.Payload());
            continue;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u) << output;
        // What a person reads: the box, and why on standard error.
        std::cout << c.name << ": \"" << boxes.Boxes()[0].message << "\"; " << output;
        EXPECT_EQ(boxes.Boxes()[0].message, c.box);
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
        EXPECT_TRUE(BundleWithoutSkin(InstalledBundle()) == before) << "the installation changed";
        EXPECT_FALSE(fs::exists(launched)) << "nothing launched";
        for (const auto& entry : fs::directory_iterator(params_.productPath)) {
            EXPECT_NE(entry.path().filename().string().rfind(".install-", 0), 0u)
                << "staging left behind: " << entry.path();
        }
    }
}

}  // namespace
}  // namespace updater
}  // namespace pmx
