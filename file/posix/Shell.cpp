/*
 * Quotes text as one shell word and makes a single attempt at a command through popen, folding
 * start, read and exit status into the one flag that Execute's retry loop acts on.
 */
#include "file/posix/Shell.h"

#include <cstdio>

#include "file/BadPathException.h"

namespace pmx::file::posix {

std::string Shell::Escape(const std::string& text) {
    if (text.find('\0') != std::string::npos || (!text.empty() && text[0] == '-')) {
        throw BadPathException();
    }
    std::string escaped = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so this closes them, adds an escaped
            // quote and opens them again.
            escaped += "'\\''";
        } else {
            escaped += c;
        }
    }
    escaped += '\'';
    return escaped;
}

bool Shell::RunOnce(const std::string& command, std::string& output) {
    // The shell would see only the text before a NUL byte.
    if (command.find('\0') != std::string::npos) throw BadPathException();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    bool collected;
    try {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) output += line;
        collected = !std::ferror(pipe);
    } catch (...) {  // memory exhaustion while appending
        pclose(pipe);
        throw;
    }
    // pclose comes first in the condition so the child is reaped even when reading failed.
    return pclose(pipe) == 0 && collected;
}

}  // namespace pmx::file::posix
