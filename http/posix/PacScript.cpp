#include "http/posix/PacScript.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file/posix/ScopedDescriptor.h"

namespace pmx::http::posix {

namespace {

using Clock = PacScript::Clock;
using file::posix::ScopedDescriptor;

constexpr const char* kHelperVariable = "PMX_PAC_HELPER";
constexpr const char* kHelperName = "pmx_pac_helper";

// Milliseconds left before the deadline, at least 1; 0 without a deadline (no limit).
int64_t BudgetMs(std::optional<Clock::time_point> deadline) {
    if (!deadline) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return std::max<int64_t>(left.count(), 1);
}

// Waits until `fd` is ready for `events`; false at the deadline or on an error.
bool WaitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        int waitMs = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return false;
            waitMs = static_cast<int>(std::min<int64_t>(left.count(), 60000));
        }
        pollfd poll{fd, events, 0};
        const int ready = ::poll(&poll, 1, waitMs);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Sends the whole input, then ends it. MSG_NOSIGNAL: a helper that died raises no SIGPIPE here.
bool SendInput(int fd, const std::string& input, std::optional<Clock::time_point> deadline) {
    std::size_t done = 0;
    while (done < input.size()) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(fd, input.data() + done, input.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::shutdown(fd, SHUT_WR) == 0;
}

// Reads the helper's answer until it ends; false at the deadline or when it is too long.
bool ReceiveAnswer(int fd, std::optional<Clock::time_point> deadline, std::string& answer) {
    char buffer[4096];
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return n == 0;
        if (answer.size() + static_cast<std::size_t>(n) > PacScript::kMaxAnswerBytes) return false;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
}

// Starts the helper with `channel` as its standard input and output and no other descriptor of
// this process (standard error aside), default signal handling and no blocked signals. The
// process id, or -1 when it could not be started.
pid_t SpawnHelper(const std::string& path, int64_t budgetMs, int channel) {
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    const bool prepared =
        ::posix_spawn_file_actions_adddup2(&actions, channel, STDIN_FILENO) == 0 &&
        ::posix_spawn_file_actions_adddup2(&actions, channel, STDOUT_FILENO) == 0 &&
        ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
        ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        ::posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
            0;
    std::string budget = std::to_string(budgetMs);
    std::string program = path;
    char* argv[] = {program.data(), budget.data(), nullptr};
    pid_t child = -1;
    if (!prepared ||
        ::posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ) != 0) {
        child = -1;
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Ends the helper unless it answered, and reaps it; true when it answered and exited cleanly.
bool Reap(pid_t child, bool answered) {
    if (!answered) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string PacScript::HelperPath() {
    const char* configured = std::getenv(kHelperVariable);
    if (configured && *configured) return configured;
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = executable.parent_path() / kHelperName;
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return PMX_PAC_HELPER_BUILD_PATH;
}

std::string PacScript::FindProxyForUrl(const std::string& script, const std::string& url,
                                       std::optional<Clock::time_point> deadline) {
    if (deadline && Clock::now() >= *deadline) return {};
    std::string input;
    try {
        input = url + '\0' + Poco::URI(url).getHost() + '\0' + script;
    } catch (const Poco::Exception&) {
        return {};
    }
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return {};
    ScopedDescriptor ours(channel[0]);
    ScopedDescriptor helpers(channel[1]);
    const pid_t child = SpawnHelper(HelperPath(), BudgetMs(deadline), helpers.Get());
    // Our copy of the helper's end goes, or a helper that dies would never be seen to hang up.
    helpers = ScopedDescriptor();
    std::string answer;
    const int flags = ::fcntl(ours.Get(), F_GETFL);
    const bool answered =
        child > 0 && flags >= 0 && ::fcntl(ours.Get(), F_SETFL, flags | O_NONBLOCK) == 0 &&
        SendInput(ours.Get(), input, deadline) && ReceiveAnswer(ours.Get(), deadline, answer);
    ours = ScopedDescriptor();  // nothing more to say to the helper before waiting for it
    if (child <= 0) return {};
    return Reap(child, answered) ? answer : std::string();
}

}  // namespace pmx::http::posix
