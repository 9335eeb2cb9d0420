#pragma once

#include <functional>

namespace pmx {
namespace test {

// Runs `step` on the GUI thread every `intervalMs` from whatever event loop is running there,
// modal ones included, until it returns true. Call it on the GUI thread.
void PollOnGuiThread(std::function<bool()> step, unsigned intervalMs = 20);

}  // namespace test
}  // namespace pmx
