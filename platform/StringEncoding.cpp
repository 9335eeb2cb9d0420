/*
 * Converts between UTF-8 bytes and UTF-16 units by way of whole code points. Widen decodes one
 * sequence at a time and splits large code points into surrogate pairs; Narrow joins the pairs
 * again and encodes the result. Both stop at the first invalid input by throwing, so a caller
 * never gets a partial result.
 */
#include "platform/StringEncoding.h"

#include <stdexcept>

namespace pmx {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

[[noreturn]] void Fail(const char* what) { throw std::range_error(what); }

// Decodes one strictly valid UTF-8 sequence starting at `i`, advancing `i` past it.
char32_t DecodeUtf8(const std::string& s, size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80) return lead;
    size_t extra;
    char32_t c;
    char32_t minimum;
    // The lead byte gives the sequence length, its own payload bits and the smallest code point
    // that needs this length.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        Fail("StringEncoding::Widen: invalid UTF-8 lead byte");
    }
    // Checked before the loop so that it cannot read past the end of the string.
    if (s.size() - i < extra) Fail("StringEncoding::Widen: truncated UTF-8 sequence");
    for (size_t k = 0; k < extra; ++k) {
        const auto next = static_cast<unsigned char>(s[i++]);
        if ((next & 0xC0) != 0x80) Fail("StringEncoding::Widen: invalid UTF-8 continuation");
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < minimum || c > kMaxCodePoint || IsSurrogate(c)) {
        Fail("StringEncoding::Widen: invalid UTF-8 code point");
    }
    return c;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::wstring StringEncoding::Widen(const std::string& utf8) {
    std::wstring out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = DecodeUtf8(utf8, i);
        if (c < 0x10000) {
            out += static_cast<wchar_t>(c);
        } else {
            // For U+1F600, v is 0xF600: the upper ten bits give 0xD83D and the lower ten give
            // 0xDE00.
            const char32_t v = c - 0x10000;
            out += static_cast<wchar_t>(0xD800 + (v >> 10));
            out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

std::string StringEncoding::Narrow(const std::wstring& utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const auto unit = static_cast<char32_t>(utf16[i]);
        // Where wchar_t is signed, a negative unit turns into a huge char32_t and is caught here
        // too.
        if (unit > kMaxCodePoint) Fail("StringEncoding::Narrow: code unit out of range");
        if (unit >= 0xDC00 && unit <= 0xDFFF) Fail("StringEncoding::Narrow: lone low surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Zero stands in for a missing next unit and fails the low-surrogate test below.
            const char32_t low = i + 1 < utf16.size() ? static_cast<char32_t>(utf16[i + 1]) : 0;
            if (low < 0xDC00 || low > 0xDFFF) Fail("StringEncoding::Narrow: lone high surrogate");
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // Skips the low surrogate, which would otherwise be reported as a lone one on the next
            // pass.
            ++i;
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace pmx
