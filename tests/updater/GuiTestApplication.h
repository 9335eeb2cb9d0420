#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "updater/ArkwellUpdaterMessages.h"
#include "updater/UpdaterApplication.h"
#include "updater/UpdaterParams.h"

namespace pmx {
namespace updater {
namespace test {

// The application object of the GUI tests: the Arkwell texts, settings from a test bundle and
// whatever driver the test makes. One per test program, started on a private X server before
// the first test (the program's arguments for the toolkit are kArguments) and stopped after
// the last. GUI (main) thread only.
class TestApplication : public UpdaterApplication {
public:
    using DriverFactory = std::function<std::unique_ptr<UpdaterDriver>(UpdaterFrame&)>;

    // A launcher's leftovers and bare words: they must parse.
    static constexpr const char* kArguments[] = {"updater-test", "-psn_0_1234", "-x", "5",
                                                 "one",          "two"};
    // What the test bundle's Info.plist says.
    static constexpr char kManifestHost[] = "manifests.test.invalid";

    explicit TestApplication(Bundle bundle);

    const UpdaterMessages& Messages() const override { return messages_; }
    // No driver unless `createDriver` is set.
    std::unique_ptr<UpdaterDriver> CreateImpl(UpdaterFrame& frame) const override;

    DriverFactory createDriver;

private:
    const arkwell::ArkwellUpdaterMessages messages_;
};

TestApplication& App();

// Runs the application's main loop until its last window is gone. False when that has not
// happened by `deadline`; the windows left are then destroyed.
bool RunMainLoop(std::chrono::seconds deadline = std::chrono::seconds(60));

// Where the screenshots go: a folder of the build.
std::string ScreenshotPath(const std::string& name);

// Where a test edition's driver sends its requests.
struct TestEndpoints {
    std::string manifestHost;
    std::string geolocationUrl;
    std::string analyticsUrl;  // transfer and event analytics alike
};

// The Arkwell edition in German (English beside it) for a product whose name and folder need
// quoting, its skin `skinId`, its bundles signed by the holder of `signerPublicKey`. The
// product folder is set with SetProductPath.
UpdaterParams GermanTestEdition(const TestEndpoints& endpoints, const std::string& skinId,
                                const std::string& signerPublicKey);

// Puts the product, and with it the resources of its bundle `bundle`, in `path`.
void SetProductPath(UpdaterParams& params, const std::string& bundle, const std::string& path);

}  // namespace test
}  // namespace updater
}  // namespace pmx
