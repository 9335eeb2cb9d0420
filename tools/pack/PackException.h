#pragma once

#include <stdexcept>
#include <string>

namespace pmx::tools {

// Why packing failed, as one line meant for the user (the program adds its name in front).
class PackException : public std::runtime_error {
public:
    explicit PackException(const std::string& message);

    // True when `text` is valid UTF-8.
    static bool IsUtf8(const std::string& text);
    // `path` quoted and made printable for a one-line message: control characters become \xNN
    // escapes, and so does every byte above 0x7F when the text is not valid UTF-8.
    static std::string Quote(const std::string& path);
};

}  // namespace pmx::tools
