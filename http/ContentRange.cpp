#include "http/ContentRange.h"

#include <charconv>
#include <system_error>

namespace pmx::http {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

void SkipSpace(std::string_view& text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
}

// Takes a plain decimal number (no sign, no space) from the front of `text`.
std::optional<uint64_t> TakeNumber(std::string_view& text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool Take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// The range unit, which is case-insensitive, and the space after it.
bool TakeUnit(std::string_view& text) {
    constexpr std::string_view kUnit = "bytes";
    if (text.size() <= kUnit.size() || !IsSpace(text[kUnit.size()])) return false;
    for (std::size_t i = 0; i < kUnit.size(); ++i) {
        if ((text[i] | 0x20) != kUnit[i]) return false;
    }
    text.remove_prefix(kUnit.size());
    SkipSpace(text);
    return true;
}

}  // namespace

std::optional<ContentRange> ContentRange::Parse(std::string_view text) {
    SkipSpace(text);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    if (!TakeUnit(text)) return std::nullopt;
    const std::optional<uint64_t> first = TakeNumber(text);
    if (!first || !Take(text, '-')) return std::nullopt;
    const std::optional<uint64_t> last = TakeNumber(text);
    if (!last || *first > *last || !Take(text, '/')) return std::nullopt;
    if (text == "*") return ContentRange{*first, *last};
    // A range that ends at or beyond the length it names is no range of that content.
    const std::optional<uint64_t> length = TakeNumber(text);
    if (!length || !text.empty() || *length <= *last) return std::nullopt;
    return ContentRange{*first, *last};
}

}  // namespace pmx::http
