#pragma once

#include <string>

#include <sys/types.h>

namespace pmx {
namespace test {

// A private X server (Xvfb) for tests that open windows. Xvfb picks a free display number
// itself (-displayfd), so parallel test processes never collide; the constructor waits until
// it accepts clients. The destructor stops the server and reaps it. Not thread-safe.
class XvfbDisplay {
public:
    // Throws std::runtime_error when Xvfb cannot be started or does not come up in time.
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& Name() const { return name_; }

private:
    void Stop();

    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace test
}  // namespace pmx
