#pragma once

#include <string>

namespace pmx::file::posix {

// Runs commands through the system shell, for the few jobs no library does for us. Every
// command is a separate, synchronous child process on the calling thread. Anything outside
// the program that goes into a command must pass through Escape. Stateless.
class Shell {
public:
    // The text as one single-quoted shell word: 'it'\''s' for it's. BadPathException for text
    // that no word can carry (a NUL byte) or that a command would read as an option (a leading
    // "-"): pass paths in absolute form.
    static std::string Escape(const std::string& text);

    // The command's standard output. A command that cannot be started, exits with a non-zero
    // status, or whose output cannot be read is run again, at most `retries` more times; then E
    // is thrown. BadPathException for a command holding a NUL byte; std::bad_alloc when the
    // output does not fit in memory.
    template <typename E>
    static std::string Execute(const std::string& command, unsigned retries) {
        for (;;) {
            std::string output;
            if (RunOnce(command, output)) return output;
            if (retries == 0) throw E();
            --retries;
        }
    }

private:
    // True when the command started, exited with status 0 and all of its output was read.
    static bool RunOnce(const std::string& command, std::string& output);
};

}  // namespace pmx::file::posix
