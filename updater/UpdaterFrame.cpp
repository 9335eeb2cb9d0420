#include "updater/UpdaterFrame.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "updater/UpdaterApplication.h"
#include "updater/UpdaterFrameTask.h"

namespace pmx {
namespace updater {
namespace {

// A title bar with close and minimise boxes, neither resizable nor maximisable.
constexpr long kFrameStyle = wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU;

}  // namespace

UpdaterFrame::UpdaterFrame(UpdaterApplication& application)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, kFrameStyle),
      application_(application),
      guiThread_(std::this_thread::get_id()) {
    bar_ = new wxGauge(this, wxID_ANY, kBarRange, wxDefaultPosition, wxSize(kBarWidth, -1),
                       wxGA_HORIZONTAL | wxGA_SMOOTH);
    // The line keeps the bar's width and one line's height whatever it says, so new texts
    // need no new layout; a text too long for it ends in an ellipsis.
    status_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    status_->SetMinSize(wxSize(kBarWidth, status_->GetCharHeight()));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(bar_, 0, wxLEFT | wxRIGHT | wxTOP, kBorder);
    sizer->Add(status_, 0, wxALL, kBorder);
    SetSizerAndFit(sizer);
    Centre();
    bar_->SetValue(0);

    Bind(kUpdaterFrameTaskEvent, &UpdaterFrame::OnTask, this);
    Bind(wxEVT_CLOSE_WINDOW, &UpdaterFrame::OnClose, this);
}

UpdaterFrame::~UpdaterFrame() = default;

void UpdaterFrame::OnMainWxThread(std::function<void()> function) {
    if (std::this_thread::get_id() == guiThread_) {
        function();
    } else {
        Queue(std::move(function));
    }
}

void UpdaterFrame::Queue(std::function<void()> function) {
    // QueueEvent is the toolkit's thread-safe entry: it takes the event and wakes the loop.
    QueueEvent(new UpdaterFrameTask(std::move(function)));
}

void UpdaterFrame::OnTask(UpdaterFrameTask& task) { task.Execute(); }

void UpdaterFrame::SetProgress(int percent, const std::string& text) {
    const int clamped = std::clamp(percent, 0, kBarRange);
    OnMainWxThread([this, clamped, text] {
        bar_->SetValue(clamped);
        status_->SetLabel(wxString::FromUTF8(text));
    });
}

int UpdaterFrame::ProgressPercent(uint64_t doneBytes, uint64_t totalBytes) {
    if (totalBytes == 0 || doneBytes >= totalBytes) return kBarRange;
    const double share = static_cast<double>(doneBytes) * kBarRange / totalBytes;
    return std::clamp(static_cast<int>(std::lround(share)), 0, kBarRange);
}

void UpdaterFrame::CloseFrame() {
    Queue([this] { CloseNow(); });
}

void UpdaterFrame::ShowErrorDialogAndClose(const std::string& title, const std::string& message) {
    Queue([this, title, message] { ShowErrorNow(title, message); });
}

void UpdaterFrame::ShowErrorNow(const std::string& title, const std::string& message) {
    if (errorShown_ || closing_) return;
    errorShown_ = true;
    application_.NoteError();
    errorBoxOpen_ = true;
    wxMessageDialog box(this, wxString::FromUTF8(message), wxString::FromUTF8(title),
                        wxOK | wxCENTRE | wxICON_ERROR);
    box.ShowModal();
    errorBoxOpen_ = false;
    CloseNow();
}

void UpdaterFrame::CloseNow() {
    // A close asked for while the box is open waits for it: the box closes the window anyway,
    // and the window must outlive the box's own event loop.
    if (closing_ || errorBoxOpen_) return;
    Close(true);
}

void UpdaterFrame::OnClose(wxCloseEvent&) {
    if (closing_) return;
    closing_ = true;
    // The driver goes first: it stops the threads that call this window.
    application_.CloseImpl();
    Destroy();
}

int UpdaterFrame::Progress() const { return bar_->GetValue(); }

std::string UpdaterFrame::StatusText() const { return status_->GetLabel().utf8_string(); }

}  // namespace updater
}  // namespace pmx
