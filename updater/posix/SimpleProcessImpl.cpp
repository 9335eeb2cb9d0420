/*
 * Starts a program detached from the updater's session and either waits for its exit or leaves the
 * reaping to a background thread. Launch builds the argument vector, has SpawnSetup describe the
 * child's signals and standard streams, and passes both to posix_spawn. With `wait`, true means
 * the program exited with 0; without it, only that the program started.
 */
#include "updater/posix/SimpleProcessImpl.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

namespace pmx::updater::posix {
namespace {

// The child's exit status, or -1 when it cannot be had.
int WaitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // EINTR means a signal handler interrupted the wait, so it is repeated; any other error,
        // such as a child already reaped, ends it.
        if (errno != EINTR) return -1;
    }
    return status;
}

// Owners of the two spawn descriptions, destroyed on every path out.
class SpawnSetup {
public:
    SpawnSetup() {
        // ready_ ends up true only when both descriptions exist. If the second cannot be set up,
        // the first is undone here, because the destructor then does nothing.
        ready_ = posix_spawnattr_init(&attributes_) == 0;
        if (ready_ && posix_spawn_file_actions_init(&actions_) != 0) {
            posix_spawnattr_destroy(&attributes_);
            ready_ = false;
        }
    }
    ~SpawnSetup() {
        if (!ready_) return;
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // A session of its own, default signal handling, no blocked signals, no inherited output.
    bool Configure() {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // Ignored signals and the signal mask survive an exec, so the child would otherwise
        // inherit both from the updater.
        const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        bool ok = ready_ && posix_spawnattr_setflags(&attributes_, flags) == 0 &&
                  posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
                  posix_spawnattr_setsigdefault(&attributes_, &all) == 0;
        for (int fd = 0; ok && fd <= 2; ++fd) {
            // Opens at exactly this descriptor number in the child, replacing what was there. The
            // first failure ends the loop.
            ok = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                                  fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
        }
        return ok;
    }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* Actions() const { return &actions_; }

private:
    bool ready_ = false;
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace

bool SimpleProcessImpl::Launch(bool wait, const std::vector<std::string>& arguments) {
    // The strings must outlive the spawn and the vector must not grow once argv points into it, so
    // it is filled completely first. The program's own path becomes argv[0].
    std::vector<std::string> words{Path()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.Configure()) return false;
    pid_t child = -1;
    if (posix_spawn(&child, Path().c_str(), setup.Actions(), setup.Attributes(), argv.data(),
                    environ) != 0) {
        return false;
    }
    if (wait) {
        const int status = WaitFor(child);
        // A child killed by a signal counts as a failure, as does a status that could not be had.
        return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    try {
        // The child's id is captured by value because Launch returns while the thread may still be
        // waiting.
        std::thread([child] { WaitFor(child); }).detach();
    } catch (const std::system_error&) {
        // The program runs; without a thread its exit stays unreaped until the updater exits.
    }
    return true;
}

}  // namespace pmx::updater::posix
