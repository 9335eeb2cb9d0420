#include "tests/updater/GuiTestApplication.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <utility>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "tests/support/gui/XvfbDisplay.h"
#include "tests/updater/TestSupport.h"

// The toolkit and its libraries keep process-lifetime caches they never free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libX11.so\n"
           "leak:libgio-2.0.so\nleak:libwx_gtk3u_core\nleak:libwx_baseu\n";
}

// Threads the toolkit's libraries start among themselves (font loading, D-Bus, GIO) synchronise
// in code the sanitizer cannot see. This replaces the HTTP library's list.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libgobject-2.0.so\n"
           "race:libgio-2.0.so\nrace:libpango\nrace:libgtk-3.so\nrace:libgdk-3.so\n"
           "called_from_lib:libfontconfig.so\ncalled_from_lib:libglib-2.0.so\n";
}

namespace pmx {
namespace updater {
namespace test {

namespace fs = std::filesystem;
namespace {

TestApplication* application = nullptr;

// Starts the X server, the bundle and the toolkit before the first test; stops them after the
// last.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Only X11, and no desktop services a bare X server does not have.
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        unsetenv("WAYLAND_DISPLAY");
        display_ = std::make_unique<pmx::test::XvfbDisplay>();
        setenv("DISPLAY", display_->Name().c_str(), 1);

        bundle_ = std::make_unique<TempBundle>();
        bundle_->WriteInfoDictionary(
            Dictionary()
                .Set(std::string(UpdaterParamsSource::kKeyPrefix) + "ManifestHost",
                     TestApplication::kManifestHost)
                .Get(),
            false);

        application = new TestApplication(bundle_->Get());
        wxApp::SetInstance(application);
        for (const char* argument : TestApplication::kArguments) {
            arguments_.push_back(const_cast<char*>(argument));
        }
        int count = static_cast<int>(std::size(TestApplication::kArguments));
        arguments_.push_back(nullptr);
        ASSERT_TRUE(wxEntryStart(count, arguments_.data())) << "the toolkit did not start";
        // Log to the test's output, never into message boxes of their own.
        delete wxLog::SetActiveTarget(new wxLogStderr);
    }

    void TearDown() override {
        wxEntryCleanup();  // deletes the application
        application = nullptr;
        bundle_.reset();
        display_.reset();
    }

private:
    std::unique_ptr<pmx::test::XvfbDisplay> display_;
    std::unique_ptr<TempBundle> bundle_;
    std::vector<char*> arguments_;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

TestApplication::TestApplication(Bundle bundle)
    : UpdaterApplication("Meridot Update.app", "Arkwell/Meridot Update/Zep", std::move(bundle)) {}

std::unique_ptr<UpdaterDriver> TestApplication::CreateImpl(UpdaterFrame& frame) const {
    return createDriver ? createDriver(frame) : nullptr;
}

TestApplication& App() { return *application; }

bool RunMainLoop(std::chrono::seconds deadline) {
    bool timedOut = false;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        timedOut = true;
        App().ExitMainLoop();
    });
    watchdog.StartOnce(static_cast<int>(deadline.count() * 1000));
    // The toolkit ends its loop when the last window goes, but not when that happened before
    // the loop ran or while it was between iterations; ask again until the loop has ended.
    wxTimer windowsGone;
    windowsGone.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (wxTopLevelWindows.empty()) App().ExitMainLoop();
    });
    windowsGone.Start(50);
    App().OnRun();
    windowsGone.Stop();
    watchdog.Stop();
    if (timedOut) {
        for (wxWindow* window : wxTopLevelWindows) window->Destroy();
        App().ProcessIdle();
    }
    return !timedOut;
}

std::string ScreenshotPath(const std::string& name) {
    return std::string(PMX_SCREENSHOT_DIR) + "/" + name;
}

UpdaterParams GermanTestEdition(const TestEndpoints& endpoints, const std::string& skinId,
                                const std::string& signerPublicKey) {
    UpdaterParams params("Arkwell/Meridot Update/Zep");
    params.resourcesPath = fs::path(PMX_MO_DIR).parent_path().parent_path().string();
    params.manifestHost = endpoints.manifestHost;
    params.geolocationUrl = endpoints.geolocationUrl;
    params.transferAnalyticsUrl = endpoints.analyticsUrl;
    params.eventAnalyticsUrl = endpoints.analyticsUrl;
    params.corvanePartnerId = "corvane";
    params.partnerId = "p1";
    params.downloadManagerId = "dm";
    params.name = "de=Zep $(touch pwned);en=Zep";
    params.folder = "de=Zep 'Ordner'";
    params.skinId = "de=" + skinId;
    params.packageId = "de=paket";
    params.initialLanguage = "de";
    params.languages = {{"de", "Deutsch"}, {"en", "English"}};
    params.signerPublicKey = signerPublicKey;
    return params;
}

void SetProductPath(UpdaterParams& params, const std::string& bundle, const std::string& path) {
    params.productPath = path;
    params.downloadManagerResourcesPath = path + "/" + bundle + "/Contents/Resources";
}

}  // namespace test
}  // namespace updater
}  // namespace pmx
