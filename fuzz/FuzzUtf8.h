/*
 * Validates a string sequence by sequence: the lead byte sets how many continuation bytes follow
 * and the smallest code point that length may encode, and the decoded value is checked last.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pmx::fuzz {

// Strict UTF-8 (no overlong forms, surrogates or code points beyond U+10FFFF).
inline bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        uint32_t c = lead, minimum = 0;
        if (lead < 0x80) {
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap.
        if (text.size() - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // The bytes C0 80 decode to 0, below the two-byte minimum 0x80, and are refused as
        // overlong.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace pmx::fuzz
