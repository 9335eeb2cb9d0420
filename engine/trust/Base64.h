#pragma once

#include <optional>
#include <string>

namespace pmx {

// Standard Base64 with padding, as signed documents carry bytes. Decoding is strict: no
// whitespace, no missing padding, nothing after it. Stateless.
class Base64 {
public:
    static std::string Encode(const std::string& bytes);
    // The bytes, or none when `text` is not strict Base64.
    static std::optional<std::string> Decode(const std::string& text);
};

}  // namespace pmx
