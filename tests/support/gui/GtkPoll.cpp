/*
 * Hands the step to a GLib timeout, which outlives the call: the step moves to the heap, and GLib
 * deletes it once it returns true and the source is removed.
 */
#include "tests/support/gui/GtkPoll.h"

#include <utility>

#include <glib.h>

namespace pmx {
namespace test {

void PollOnGuiThread(std::function<bool()> step, unsigned intervalMs) {
    using Step = std::function<bool()>;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, intervalMs,
        [](gpointer data) -> gboolean {
            return (*static_cast<Step*>(data))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        new Step(std::move(step)), [](gpointer data) { delete static_cast<Step*>(data); });
}

}  // namespace test
}  // namespace pmx
