#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <wx/frame.h>

class wxGauge;
class wxStaticText;

namespace pmx {
namespace updater {

class UpdaterApplication;
class UpdaterFrameTask;

// The updater's one window: a progress bar with a line of text under it, and the error box
// that ends a run.
//
// Thread-safety: build and destroy it on the GUI thread. SetProgress, CloseFrame,
// ShowErrorDialogAndClose and OnMainWxThread may be called from any thread while the window
// exists; calls from other threads are queued to the GUI thread and run there in the order they
// were made. The toolkit owns the window once it is built and deletes it after it closes.
class UpdaterFrame : public wxFrame {
public:
    static constexpr int kBarWidth = 400;
    static constexpr int kBorder = 5;
    static constexpr int kBarRange = 100;

    // `application` must outlive the window: closing calls its CloseImpl.
    explicit UpdaterFrame(UpdaterApplication& application);
    ~UpdaterFrame() override;

    // Runs `function` at once on the GUI thread, else queues it to the GUI thread.
    void OnMainWxThread(std::function<void()> function);

    // The bar at `percent`, held within 0 to 100, and the status line (UTF-8).
    void SetProgress(int percent, const std::string& text);
    // The bar's share for `doneBytes` of `totalBytes`, rounded, within 0 to 100. A package
    // whose files are all empty has nothing to transfer, so a total of 0 counts as done.
    static int ProgressPercent(uint64_t doneBytes, uint64_t totalBytes);

    // Closes the window from the event loop: never under a caller that may still be using the
    // driver, which closing destroys. Later requests do nothing.
    void CloseFrame();

    // Shows a modal error box (`title` as its caption, OK button, error icon) from the event
    // loop, so an error reported while the program starts appears once it runs; when the box is
    // dismissed the window closes. One box per run: later calls do nothing.
    void ShowErrorDialogAndClose(const std::string& title, const std::string& message);

    // What the window shows (GUI thread only): for tests and screenshots.
    int Progress() const;
    std::string StatusText() const;

private:
    void Queue(std::function<void()> function);
    void OnTask(UpdaterFrameTask& task);
    void OnClose(wxCloseEvent& event);
    void ShowErrorNow(const std::string& title, const std::string& message);
    void CloseNow();

    UpdaterApplication& application_;
    // The thread that built the window: the GUI thread, known before any other thread can
    // call in.
    const std::thread::id guiThread_;
    wxGauge* bar_;
    wxStaticText* status_;
    // GUI thread only.
    bool errorShown_ = false;
    bool errorBoxOpen_ = false;
    bool closing_ = false;
};

}  // namespace updater
}  // namespace pmx
