/*
 * Defines the event type under which a queued function reaches the window's bound handler.
 */
#include "updater/UpdaterFrameTask.h"

namespace pmx {
namespace updater {

wxDEFINE_EVENT(kUpdaterFrameTaskEvent, UpdaterFrameTask);

// The type passed here must match the one bound, or the function never runs.
UpdaterFrameTask::UpdaterFrameTask(std::function<void()> function)
    : wxEvent(wxID_ANY, kUpdaterFrameTaskEvent), function_(std::move(function)) {}

}  // namespace updater
}  // namespace pmx
