// Content-Range values as a server sends them: a value is read as a range only when it is
// "bytes first-last/length" (or ".../*") with plain decimal numbers, and then the range is
// exactly the numbers written. Checked against a reading that shares no code with the parser.
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/ContentRange.h"

using namespace pmx::http;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// The decimal number at `at` without its leading zeros; nothing without a digit there.
std::optional<std::string> Digits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    if (at == start) return std::nullopt;
    std::string digits(text.substr(start, at - start));
    digits.erase(0, digits.find_first_not_of('0'));
    return digits;
}

bool Less(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The well-formed reading: the two numbers as written, when the value has the form of a range.
struct Written {
    std::string first;
    std::string last;
    std::optional<std::string> length;
};

std::optional<Written> Read(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) ++at;
    const std::string_view unit = text.substr(at, 5);
    if (unit.size() != 5) return std::nullopt;
    for (std::size_t i = 0; i < 5; ++i) {
        if ((unit[i] | 0x20) != "bytes"[i]) return std::nullopt;
    }
    at += 5;
    if (at >= text.size() || !IsSpace(text[at])) return std::nullopt;
    while (at < text.size() && IsSpace(text[at])) ++at;
    Written written;
    const auto first = Digits(text, at);
    if (!first || at >= text.size() || text[at++] != '-') return std::nullopt;
    const auto last = Digits(text, at);
    if (!last || at >= text.size() || text[at++] != '/') return std::nullopt;
    written.first = *first;
    written.last = *last;
    if (at < text.size() && text[at] == '*') {
        ++at;
    } else {
        written.length = Digits(text, at);
        if (!written.length) return std::nullopt;
    }
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at != text.size()) return std::nullopt;
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<ContentRange> range = ContentRange::Parse(text);
    const std::optional<Written> written = Read(text);
    if (!range) {
        // Refused: then it was malformed, a number needs more than 64 bits, or the range is
        // inverted or not inside the length.
        if (written) {
            const std::string max = std::to_string(UINT64_MAX);
            PMX_FUZZ_CHECK(Less(max, written->first) || Less(max, written->last) ||
                           Less(written->last, written->first) ||
                           (written->length && (!Less(written->last, *written->length) ||
                                                Less(max, *written->length))));
        }
        return 0;
    }
    PMX_FUZZ_CHECK(written);
    PMX_FUZZ_CHECK(range->first <= range->last);
    PMX_FUZZ_CHECK(std::to_string(range->first) == (written->first.empty() ? "0" : written->first));
    PMX_FUZZ_CHECK(std::to_string(range->last) == (written->last.empty() ? "0" : written->last));
    if (written->length) PMX_FUZZ_CHECK(Less(written->last, *written->length));
    // What a server writes for the range reads back as the same range.
    const std::string again =
        "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/*";
    const std::optional<ContentRange> reread = ContentRange::Parse(again);
    PMX_FUZZ_CHECK(reread && reread->first == range->first && reread->last == range->last);
    return 0;
}
