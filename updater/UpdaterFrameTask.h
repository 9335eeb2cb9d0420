#pragma once

#include <functional>
#include <utility>

#include <wx/event.h>

namespace pmx {
namespace updater {

// A function to run on the GUI thread, queued to the window as an event. Built on any thread;
// once queued the event belongs to the toolkit, which runs it on the GUI thread (Execute) or
// deletes it unrun with the window.
class UpdaterFrameTask : public wxEvent {
public:
    explicit UpdaterFrameTask(std::function<void()> function);

    void Execute() const { function_(); }
    // The toolkit copies events it posts.
    wxEvent* Clone() const override { return new UpdaterFrameTask(*this); }

private:
    std::function<void()> function_;
};

wxDECLARE_EVENT(kUpdaterFrameTaskEvent, UpdaterFrameTask);

}  // namespace updater
}  // namespace pmx
