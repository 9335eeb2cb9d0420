/*
 * Makes arbitrary text fit for an error message: quoting first tests the text as a whole for valid
 * UTF-8, then decides byte by byte what to escape.
 */
#include "tools/pack/PackException.h"

#include <cstdio>

#include "platform/StringEncoding.h"

namespace pmx::tools {

PackException::PackException(const std::string& message) : std::runtime_error(message) {}

bool PackException::IsUtf8(const std::string& text) {
    try {
        StringEncoding::Widen(text);
        return true;
    } catch (const std::range_error&) {
        return false;
    }
}

std::string PackException::Quote(const std::string& path) {
    const bool utf8 = IsUtf8(path);
    std::string out = "'";
    for (const char c : path) {
        // Unsigned, because a negative char would compare as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
            // Four characters and the terminating null.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace pmx::tools
