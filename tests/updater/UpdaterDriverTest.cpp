#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "engine/service/DestinationClaims.h"
#include "engine/service/TransferRootBuilders.h"
#include "engine/trust/SignerKey.h"
#include "engine/works/GetManifestsWork.h"
#include "file/posix/FilesystemImpl.h"
#include "tests/engine/transfer/TransferTestSupport.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/gui/MessageBoxCloser.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/updater/GuiTestApplication.h"
#include "tests/updater/TestSupport.h"
#include "updater/FileBoostLocale.h"
#include "updater/ProductLock.h"
#include "updater/UpdaterApplicationImpl.h"
#include "updater/UpdaterFrame.h"
#include "updater/signature/BundleSignature.h"

namespace pmx {
namespace updater {
namespace {

namespace fs = std::filesystem;
using pmx::test::MessageBoxCloser;
using test::App;
using test::RunMainLoop;

const std::string kBundle = "Meridot Update.app";
constexpr char kExecutable[] = "meridot";
constexpr char kSkinId[] = "skin-en";
// What the driver's transfers report as their packages' run path (the test trees' packages).
constexpr char kRunPath[] = "run";

// The root of a transfer whose manifests must come from the manifest host: it fails there.
class ManifestRootWork : public TransferWork, public SequentialWork {
public:
    static std::shared_ptr<Work> Create(const std::shared_ptr<TransferWorkInterface>& iface) {
        std::shared_ptr<ManifestRootWork> root(new ManifestRootWork(iface));
        root->AddWorkToSequence(GetManifestsWork::Create(iface));
        return root;
    }

private:
    explicit ManifestRootWork(const std::shared_ptr<TransferWorkInterface>& iface)
        : TransferWork(iface), SequentialWork(iface->OnWorkComplete()) {}
};

// Every endpoint at `hostPort`, where nothing listens.
test::TestEndpoints ClosedEndpoints(const std::string& hostPort) {
    const std::string closed = "http://" + hostPort;
    return {hostPort, closed + "/geo-location", closed};
}

// The driver of a German edition whose product folder, records and logs are in a test folder
// and whose every endpoint is a closed loopback port. Its transfers run test trees that
// succeed unless a test gives other roots.
class UpdaterDriverTest : public ::testing::Test {
protected:
    UpdaterDriverTest()
        : appData_("XDG_DATA_HOME", folder_ / "appdata"),
          key_(SignerKey::Generate()),
          params_(test::GermanTestEdition(ClosedEndpoints(port_.HostPort()), kSkinId,
                                          key_.PublicText())) {
        SetProductPath(folder_ / "product");
        spec_.files = {{"one.bin", 1000}, {"two.bin", 0}};
    }
    void TearDown() override { App().createDriver = nullptr; }

    void SetProductPath(const std::string& path) { test::SetProductPath(params_, kBundle, path); }
    TransferRootBuilders TestRoots() {
        // Each package as the transfer asked for it: another is a data error.
        const auto build = [this](const std::shared_ptr<TransferWorkInterface>& iface) {
            ++rootsBuilt_;
            pmx::test::TreeSpec spec = spec_;
            spec.partnerId = iface->ParamsUnsafe().partnerId;
            spec.packageId = iface->ParamsUnsafe().packageId;
            return pmx::test::TestRootWork::Create(spec, iface);
        };
        return {build, build};
    }
    // Starts the program with the driver and runs it until its window is gone.
    void Run(const TransferRootBuilders& roots,
             std::chrono::milliseconds lockWait = UpdaterApplicationImpl::kProductLockWait) {
        rootsBuilt_ = 0;
        App().createDriver = [this, roots, lockWait](UpdaterFrame& frame) {
            // What the window showed last, read as it closes (before its own handler).
            frame.Bind(wxEVT_CLOSE_WINDOW, [this, &frame](wxCloseEvent& event) {
                lastProgress_ = frame.Progress();
                lastStatus_ = frame.StatusText();
                title_ = frame.GetTitle().utf8_string();
                event.Skip();
            });
            return std::make_unique<UpdaterApplicationImpl>(kBundle, frame, params_,
                                                            App().Messages(), roots, lockWait);
        };
        ASSERT_TRUE(App().CallOnInit());
        ASSERT_TRUE(RunMainLoop());
        EXPECT_TRUE(wxTopLevelWindows.empty());
    }
    // The installed product: a signed bundle whose executable writes its arguments beside it.
    void InstallSignedBundle() const {
        const std::string path = params_.productPath + "/" + kBundle;
        test::WriteProgramBundle(path, kExecutable, PMX_ARGUMENT_WRITER);
        BundleSignature::Sign(path, key_);
    }
    std::string Arguments() const { return folder_.Read("product/arguments.out"); }
    // The German text of an error the driver reports.
    std::string German(const std::string& english) const {
        const locale::FileBoostLocale german(App().Messages().Domain(), PMX_MO_DIR, "de");
        return german.Translate(english);
    }
    // Transfer records written: one per transfer that started.
    std::size_t Recorded() const {
        // The records' folder whatever the key setting holds.
        UpdaterParams withoutKeys = params_;
        withoutKeys.signerPublicKey.clear();
        const fs::path records =
            fs::path(folder_ / "appdata") / withoutKeys.ToTransferConfig().transfersFolder;
        std::error_code error;
        std::size_t count = 0;
        for (fs::directory_iterator it(records, error), end; !error && it != end; ++it) ++count;
        return count;
    }
    std::string ErrorTitle() const {
        const locale::FileBoostLocale german(App().Messages().Domain(), PMX_MO_DIR, "de");
        return german.TranslateFormat(App().Messages().ErrorTitleFormat(), "Zep $(touch pwned)");
    }

    file::test::TempFolder folder_;
    test::ScopedEnv appData_;
    pmx::test::ClosedPort port_;
    SignerKey key_;
    UpdaterParams params_;
    pmx::test::TreeSpec spec_;
    std::atomic<int> rootsBuilt_{0};
    int lastProgress_ = -1;
    std::string lastStatus_;
    std::string title_;
    file::posix::FilesystemImpl filesystem_;
};

TEST_F(UpdaterDriverTest, BothPackagesDoneLaunchTheInstalledApplicationWithTheSettings) {
    InstallSignedBundle();
    MessageBoxCloser closer;
    Run(TestRoots());

    EXPECT_TRUE(closer.Boxes().empty()) << closer.Boxes()[0].message;
    EXPECT_FALSE(App().ErrorShown());
    const locale::FileBoostLocale german(App().Messages().Domain(), PMX_MO_DIR, "de");
    EXPECT_EQ(title_, german.TranslateFormat(App().Messages().TitleFormat(), "Zep $(touch pwned)"));
    EXPECT_EQ(lastProgress_, 100);
    EXPECT_EQ(lastStatus_,
              german.TranslateFormat(App().Messages().LaunchFormat(), "Zep $(touch pwned)"));
    // The product runs on after the window has gone; its record appears once it has started.
    ASSERT_TRUE(pmx::test::WaitUntil([&] { return !Arguments().empty(); }));
    const std::string record = Arguments();
    std::vector<std::string> received;
    for (std::size_t at = 0; at < record.size();) {
        const std::size_t end = record.find('\0', at);
        received.push_back(record.substr(at, end - at));
        at = end + 1;
    }
    const std::vector<std::string> expected = {"session-leader",
                                               "-host",
                                               port_.HostPort(),
                                               "-id",
                                               "p1",
                                               "-package",
                                               "paket",
                                               "-name",
                                               "Zep $(touch pwned)",
                                               "-folder",
                                               "Zep 'Ordner'",
                                               "-locale",
                                               "de",
                                               "-skin",
                                               std::string(kSkinId) + "/" + kRunPath};
    EXPECT_EQ(received, expected);
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

// Each failure ends in exactly one translated box, and the window closes with nothing launched.
TEST_F(UpdaterDriverTest, EachFailureIsOneTranslatedErrorBoxThenTheWindowCloses) {
    struct Case {
        const char* name;
        TransferError shown;
    };
    const Case cases[] = {
        {"unreachable manifest host", TransferError::NetworkError},
        {"product folder cannot be made", TransferError::FileAccessError},
        {"a transfer fails", TransferError::DataError},
        {"a start is refused", TransferError::UnknownError},
        {"the product folder is another transfer's destination", TransferError::FileAccessError},
        {"no signer key", TransferError::None},
        {"malformed signer key", TransferError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        TransferRootBuilders roots = TestRoots();
        const std::string product = folder_ / ("product-" + std::to_string(&c - cases));
        SetProductPath(product);
        InstallSignedBundle();
        std::unique_ptr<DestinationClaims> otherService;
        std::shared_ptr<const void> otherClaim;
        if (name == "unreachable manifest host") {
            roots = {ManifestRootWork::Create, ManifestRootWork::Create};
        } else if (name == "product folder cannot be made") {
            folder_.Write("a-file", "");
            SetProductPath(folder_ / "a-file/product");
        } else if (name == "a transfer fails") {
            spec_.files = {{"one.bin", 1000, pmx::test::Outcome::FailFatal}};
        } else if (name == "a start is refused") {
            // A start refuses a relative destination; this one exists, so nothing is made.
            params_.productPath = ".";
        } else if (name == "the product folder is another transfer's destination") {
            // Where the service keeps its destination locks, beside the transfer records.
            const fs::path records = fs::path(params_.ToTransferConfig().transfersFolder);
            otherService = std::make_unique<DestinationClaims>(
                (fs::path(folder_ / "appdata") / records.parent_path() / "destinations").string(),
                filesystem_);
            otherClaim = otherService->Take(product);
            ASSERT_TRUE(otherClaim);
        } else if (name == "no signer key") {
            params_.signerPublicKey.clear();
        } else if (name == "malformed signer key") {
            params_.signerPublicKey = key_.PublicText() + ", not-a-key";
        }
        MessageBoxCloser closer(
            test::ScreenshotPath("driver-error-" + std::to_string(&c - cases) + ".png"));
        const std::size_t recordedBefore = Recorded();
        ::testing::internal::CaptureStderr();
        Run(roots);
        const std::string output = ::testing::internal::GetCapturedStderr();

        ASSERT_EQ(closer.Boxes().size(), 1u);
        EXPECT_TRUE(App().ErrorShown()) << "the program's exit status says it failed";
        if (name == "product folder cannot be made") {
            // What failed and why, and nothing behind it: no transfer was even initialized.
            EXPECT_NE(output.find("cannot create the folder '" + params_.productPath +
                                  "': Not a directory"),
                      std::string::npos)
                << output;
            EXPECT_EQ(rootsBuilt_, 0);
            EXPECT_EQ(Recorded(), 0u);
        }
        if (name == "malformed signer key" || name == "no signer key") {
            // Refused before anything is fetched, naming the setting and what is wrong with it.
            const std::string why = name == "no signer key"
                                        ? "is not set"
                                        : "is malformed: trusted key 'not-a-key' is malformed";
            EXPECT_NE(output.find("meridot-update: the setting "
                                  "com.corvanetech.pmx.SignerPublicKey " +
                                  why),
                      std::string::npos)
                << output;
            EXPECT_EQ(rootsBuilt_, 0);
            EXPECT_EQ(Recorded(), recordedBefore);
        }
        if (name == "the product folder is another transfer's destination") {
            // The service's reason follows the driver's.
            EXPECT_NE(output.find("could not start into '" + product + "': the folder '" + product +
                                  "' is already the destination of another transfer"),
                      std::string::npos)
                << output;
        }
        EXPECT_EQ(closer.Boxes()[0].title, ErrorTitle());
        const std::string english =
            c.shown == TransferError::None ? "" : App().Messages().FromTransferError(c.shown);
        if (c.shown == TransferError::None) {
            const locale::FileBoostLocale german(App().Messages().Domain(), PMX_MO_DIR, "de");
            EXPECT_EQ(
                closer.Boxes()[0].message,
                german.TranslateFormat(App().Messages().LaunchErrorFormat(), "Zep $(touch pwned)"));
        } else {
            EXPECT_EQ(closer.Boxes()[0].message, German(english));
            EXPECT_NE(closer.Boxes()[0].message, english) << "translated";
        }
        EXPECT_FALSE(fs::exists(product + "/arguments.out")) << "nothing launched";
        spec_.files = {{"one.bin", 1000}};
        params_.signerPublicKey = key_.PublicText();
    }
}

// Another update holds the product folder for longer than the driver waits: one box saying so,
// and neither transfer starts.
TEST_F(UpdaterDriverTest, AnUpdateThatFindsTheProductBusyStartsNothing) {
    InstallSignedBundle();
    ProductLock other(params_.productPath);
    ASSERT_TRUE(other.Acquire(std::chrono::milliseconds(0), [] { return false; }));
    MessageBoxCloser closer;
    Run(TestRoots(), std::chrono::milliseconds(300));

    ASSERT_EQ(closer.Boxes().size(), 1u);
    const locale::FileBoostLocale german(App().Messages().Domain(), PMX_MO_DIR, "de");
    EXPECT_EQ(closer.Boxes()[0].message,
              german.TranslateFormat(App().Messages().BusyFormat(), "Zep $(touch pwned)"));
    EXPECT_TRUE(App().ErrorShown());
    EXPECT_EQ(Recorded(), 0u);
    EXPECT_FALSE(fs::exists(folder_ / "product/arguments.out"));
}

// Closing the window while both downloads hang stops the run at once, with no box, nothing
// launched, and each transfer's record left for the next run.
TEST_F(UpdaterDriverTest, ClosingTheWindowMidDownloadStopsPromptly) {
    InstallSignedBundle();
    spec_.files = {{"one.bin", 1000, pmx::test::Outcome::Block}};
    spec_.fileGate = std::make_shared<pmx::test::Gate>();
    const auto recorded = [&] { return Recorded(); };
    // Closes the window as a person would, once both downloads have started (and recorded).
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (recorded() < 2 || wxTopLevelWindows.empty()) return;
        closer.Stop();
        wxTopLevelWindows.GetFirst()->GetData()->Close();
    });
    closer.Start(10);
    MessageBoxCloser boxes;
    Run(TestRoots());

    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(recorded(), 2u);
    EXPECT_FALSE(fs::exists(folder_ / "product/arguments.out"));
}

}  // namespace
}  // namespace updater
}  // namespace pmx
