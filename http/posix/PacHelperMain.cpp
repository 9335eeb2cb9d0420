// The PAC helper program: evaluates one proxy auto-configuration script for PacScript, so that a
// script that hangs or crashes takes nothing of the application with it.
//
//   pmx_pac_helper BUDGET_MS      (0: no time limit)
//   standard input:  url NUL host NUL script
//   standard output: the script's answer, nothing when it fails
// Exits 0 after answering, 2 on malformed input, 1 when the answer could not be written.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include "http/posix/PacEvaluator.h"

namespace {

using pmx::http::posix::PacEvaluator;

// Room for the largest PAC file and a URL; anything larger is not from PacScript.
constexpr std::size_t kMaxInputBytes = 16 * 1024 * 1024;

bool ReadAll(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (text.size() + static_cast<std::size_t>(n) > kMaxInputBytes) return false;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Parses the time budget: false when it is not a number of milliseconds.
bool ParseDeadline(const char* budgetMs, std::optional<PacEvaluator::Clock::time_point>& deadline) {
    char* end = nullptr;
    errno = 0;
    const long long budget = std::strtoll(budgetMs, &end, 10);
    if (errno != 0 || end == budgetMs || *end != '\0' || budget < 0) return false;
    if (budget > 0) deadline = PacEvaluator::Clock::now() + std::chrono::milliseconds(budget);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<PacEvaluator::Clock::time_point> deadline;
    if (argc != 2 || !ParseDeadline(argv[1], deadline)) return 2;
    std::string input;
    if (!ReadAll(STDIN_FILENO, input)) return 2;
    const std::size_t urlEnd = input.find('\0');
    const std::size_t hostEnd = urlEnd == std::string::npos ? urlEnd : input.find('\0', urlEnd + 1);
    if (hostEnd == std::string::npos) return 2;
    const std::string answer =
        PacEvaluator::FindProxyForUrl(input.substr(hostEnd + 1), input.substr(0, urlEnd),
                                      input.substr(urlEnd + 1, hostEnd - urlEnd - 1), deadline);
    return WriteAll(STDOUT_FILENO, answer) ? 0 : 1;
}
