/*
 * Reads a Range header in two stages: text that does not parse as one plain range gives the whole
 * body, and only a well-formed range is then measured against the size and cut to it.
 */
#include "tools/cdn/ByteRange.h"

#include <algorithm>
#include <optional>

namespace pmx::tools {
namespace {

// Decimal digits only; a value past 64 bits saturates (it is past any end anyway).
std::optional<uint64_t> Digits(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

}  // namespace

ByteRange ByteRange::Parse(const std::string& header, uint64_t size) {
    ByteRange whole;
    if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return whole;
    const std::string spec = header.substr(6);
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos) return whole;
    const std::string firstText = spec.substr(0, dash);
    const std::string lastText = spec.substr(dash + 1);
    if (firstText.empty()) {
        const auto suffix = Digits(lastText);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return {Kind::Unsatisfiable, 0, 0};
        // A suffix longer than the body is cut to all of it: of 200 bytes, -500 gives 0 to 199 and
        // -50 gives 150 to 199.
        return {Kind::Partial, size - std::min(*suffix, size), size - 1};
    }
    const auto first = Digits(firstText);
    const auto last = lastText.empty() ? std::optional<uint64_t>(UINT64_MAX) : Digits(lastText);
    if (!first || !last || *last < *first) return whole;
    if (*first >= size) return {Kind::Unsatisfiable, 0, 0};
    // first < size holds here, so size is at least 1 and size - 1 cannot wrap.
    return {Kind::Partial, *first, std::min(*last, size - 1)};
}

}  // namespace pmx::tools
