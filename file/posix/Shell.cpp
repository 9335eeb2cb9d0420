#include "file/posix/Shell.h"

#include <cstdio>
#include <new>

namespace pmx::file::posix {

std::string Shell::Escape(const std::string& text) {
    std::string escaped = "'";
    for (const char c : text) {
        if (c == '\'') {
            escaped += "'\\''";
        } else {
            escaped += c;
        }
    }
    escaped += '\'';
    return escaped;
}

bool Shell::RunOnce(const std::string& command, std::string& output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::bad_alloc();
    bool collected;
    try {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) output += line;
        collected = !std::ferror(pipe);
    } catch (...) {  // memory exhaustion while appending
        pclose(pipe);
        throw;
    }
    return pclose(pipe) == 0 && collected;
}

}  // namespace pmx::file::posix
