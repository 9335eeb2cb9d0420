/*
 * Ties the updater's driver to the wxWidgets application life cycle. wxApp::OnInit has the command
 * line parsed into paramsSource_, after which OnInit creates the window and the driver working on
 * it. OnRun turns a recorded error into exit status 1, and OnExit destroys the driver before
 * wxWidgets finishes.
 */
#include "updater/UpdaterApplication.h"

#include <exception>
#include <iostream>
#include <utility>

#include <wx/cmdline.h>

#include "updater/UpdaterApplicationImpl.h"
#include "updater/UpdaterFrame.h"

namespace pmx {
namespace updater {

// The name is copied before it is moved from, which needs bundleFileName_ declared ahead of
// paramsSource_: members are initialized in declaration order.
UpdaterApplication::UpdaterApplication(std::string bundleFileName, std::string productFolder,
                                       Bundle bundle)
    : bundleFileName_(bundleFileName),
      paramsSource_(std::move(bundleFileName), std::move(productFolder), std::move(bundle)) {}

UpdaterApplication::~UpdaterApplication() = default;

std::unique_ptr<UpdaterDriver> UpdaterApplication::CreateImpl(UpdaterFrame& frame) const {
    return std::make_unique<UpdaterApplicationImpl>(BundleFileName(), frame, GetParams(),
                                                    Messages(), TransferRoots());
}

TransferRootBuilders UpdaterApplication::TransferRoots() const {
    return TransferRootBuilders::Production();
}

void UpdaterApplication::CloseImpl() { impl_.reset(); }

bool UpdaterApplication::OnInit() {
    errorShown_ = false;
    if (!wxApp::OnInit()) return false;
    auto* frame = new UpdaterFrame(*this);
    try {
        impl_ = CreateImpl(*frame);
        frame->Show();
        return true;
    } catch (const std::exception& e) {
        std::cerr << "The updater could not start: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "The updater could not start: an unknown exception\n";
    }
    // Whatever the driver queued to the window goes with it, unrun.
    impl_.reset();
    // Comes after the reset because the driver was given a reference to this frame. wxWidgets does
    // not call OnExit when OnInit returns false, so both are cleaned up here.
    frame->Destroy();
    return false;
}

int UpdaterApplication::OnRun() {
    const int status = wxApp::OnRun();
    return errorShown_ ? 1 : status;
}

int UpdaterApplication::OnExit() {
    CloseImpl();
    return wxApp::OnExit();
}

void UpdaterApplication::OnInitCmdLine(wxCmdLineParser& parser) {
    paramsSource_.InitializeCommandLine(parser);
}

bool UpdaterApplication::OnCmdLineParsed(wxCmdLineParser& parser) {
    paramsSource_.Parse(parser);
    return true;
}

// Returning true lets startup continue despite a bad command line; OnCmdLineParsed is not called
// then, so paramsSource_.Parse does not run.
bool UpdaterApplication::OnCmdLineError(wxCmdLineParser&) { return true; }

}  // namespace updater
}  // namespace pmx
