#pragma once

#include <cstdint>
#include <string>

namespace pmx::tools {

// The answer to a Range header for a body of known size. A single "bytes=" range is honoured
// (first-last, first-, or the suffix -n); a header that is malformed, reversed or asks for
// several ranges is ignored and the whole body served, as HTTP allows; a range that starts at
// or past the end is unsatisfiable (416). A plain value.
struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable };

    Kind kind = Kind::Whole;
    // Inclusive; meaningful for Partial.
    uint64_t first = 0;
    uint64_t last = 0;

    static ByteRange Parse(const std::string& header, uint64_t size);
};

}  // namespace pmx::tools
