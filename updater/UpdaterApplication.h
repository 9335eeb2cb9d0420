#pragma once

#include <memory>
#include <string>

#include <wx/app.h>

#include "engine/service/TransferRootBuilders.h"
#include "updater/Bundle.h"
#include "updater/UpdaterDriver.h"
#include "updater/UpdaterParamsSource.h"

class wxCmdLineParser;

namespace pmx {
namespace updater {

class UpdaterFrame;
class UpdaterMessages;

// The updater program's application object: reads the settings at start-up, opens the window
// and hands the run to a driver (UpdaterDriver) until the window closes. An edition derives
// from it to give its bundle, folder and texts.
//
// Lives on the GUI thread: the toolkit calls every method there.
class UpdaterApplication : public wxApp {
public:
    ~UpdaterApplication() override;

    // The edition's texts; they live as long as the application.
    virtual const UpdaterMessages& Messages() const = 0;

    // Builds the driver of this run, on the GUI thread, once the window exists and before it
    // is shown. Throwing fails start-up: the program exits without a window.
    virtual std::unique_ptr<UpdaterDriver> CreateImpl(UpdaterFrame& frame) const;

    // The work trees the driver's transfers run: the engine's own download and verification.
    virtual TransferRootBuilders TransferRoots() const;

    // Destroys the driver; the window calls it when it closes. Later calls do nothing.
    void CloseImpl();

    // The settings read at start-up (their defaults before).
    UpdaterParams GetParams() const { return paramsSource_.GetParams(); }
    const std::string& BundleFileName() const { return bundleFileName_; }

    // Start-up: parses the command line (the hooks below), opens the window and builds the
    // driver. False when the driver or the window could not be made.
    bool OnInit() override;
    // The event loop's status, or 1 when an error box was shown: a script that runs the
    // updater learns that the run failed.
    int OnRun() override;
    int OnExit() override;

    // The window showed an error box in this run (GUI thread).
    void NoteError() { errorShown_ = true; }
    bool ErrorShown() const { return errorShown_; }

    void OnInitCmdLine(wxCmdLineParser& parser) override;
    // Reads the bundle's settings.
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // A command line that does not parse is no reason to stop: start-up goes on without the
    // bundle's settings.
    bool OnCmdLineError(wxCmdLineParser& parser) override;

protected:
    // `bundleFileName` and `productFolder` fix the edition (UpdaterParamsSource); `bundle` is
    // where the settings come from, the running program's own bundle unless a test says
    // otherwise.
    UpdaterApplication(std::string bundleFileName, std::string productFolder,
                       Bundle bundle = Bundle::Running());

private:
    const std::string bundleFileName_;
    UpdaterParamsSource paramsSource_;
    std::unique_ptr<UpdaterDriver> impl_;
    bool errorShown_ = false;
};

}  // namespace updater
}  // namespace pmx
