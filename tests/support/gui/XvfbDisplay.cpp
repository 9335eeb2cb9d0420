#include "tests/support/gui/XvfbDisplay.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pmx {
namespace test {
namespace {

constexpr auto kStartDeadline = std::chrono::seconds(60);
// The descriptor Xvfb writes its display number to, in the child.
constexpr int kDisplayFd = 3;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("Xvfb: " + what + ": " + std::strerror(errno));
}

// Reads what Xvfb writes up to its newline, or fails at the deadline or end of file.
std::string ReadDisplayNumber(int fd) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("Xvfb did not start in time");
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) Fail("poll");
        if (ready == 0) continue;
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read");
        if (n == 0) throw std::runtime_error("Xvfb exited before it was ready");
        number.append(buffer, static_cast<size_t>(n));
    }
    number.pop_back();
    return number;
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy: only it reaches Xvfb.
    posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(kDisplayFd);
    // -terminate: the server ends when its last client goes, so a test program that dies
    // before its destructor runs does not leave it behind. Without GLX the toolkit does not
    // load the software GL driver, which it unloads again with an allocation still live (a
    // leak report the sanitizer cannot attribute to any library).
    std::vector<const char*> argv = {
        "Xvfb", "-displayfd", fd.c_str(),   "-screen",    "0",   "800x600x24", "-nolisten",
        "tcp",  "-noreset",   "-terminate", "-extension", "GLX", nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr,
                                     const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        errno = spawned;
        Fail("cannot start (is the xvfb package installed?)");
    }
    try {
        name_ = ":" + ReadDisplayNumber(fds[0]);
    } catch (...) {
        close(fds[0]);
        Stop();
        throw;
    }
    close(fds[0]);
}

XvfbDisplay::~XvfbDisplay() { Stop(); }

void XvfbDisplay::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace test
}  // namespace pmx
