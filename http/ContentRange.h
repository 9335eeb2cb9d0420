#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pmx::http {

// The byte range a 206 answer says it carries, from its Content-Range field value
// "bytes first-last/length" (the length may be "*"): plain decimal numbers, first <= last <
// length. Plain data.
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;

    // The range of `text`; nothing when the text is not one (a sign, a number beyond 64 bits, a
    // missing length, or an unsatisfied range "bytes */length").
    static std::optional<ContentRange> Parse(std::string_view text);
};

}  // namespace pmx::http
