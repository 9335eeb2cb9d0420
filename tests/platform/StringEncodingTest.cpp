/*
 * Checks the conversion between UTF-8 and wide strings that hold UTF-16 code units. Valid text is
 * converted both ways from one table, and malformed input on either side must throw
 * std::range_error.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/StringEncoding.h"

namespace pmx {
namespace {

TEST(StringEncodingTest, RoundTripsUtf16CodeUnits) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\xC3\xA9", {0xE9}},                    // e-acute
        {"\xCE\xB1", {0x3B1}},                   // alpha
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},  // U+1F600 as a surrogate pair
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},  // U+10FFFF, the largest code point
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringEncoding::Widen(c.utf8), c.utf16) << c.utf8;
        // The same row is used backwards, so a surrogate pair must join again into one four-byte
        // sequence.
        EXPECT_EQ(StringEncoding::Narrow(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(StringEncodingTest, InvalidUtf8Throws) {
    const std::string bad[] = {
        "\xFF",              // not a lead byte
        "\xC3",              // truncated
        "\xC3\x28",          // bad continuation
        "\xC0\xAF",          // overlong "/"
        "\xED\xA0\x80",      // an encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
    };
    for (const auto& s : bad) {
        // PrintToString escapes the bytes, which keeps the failure message readable.
        EXPECT_THROW(StringEncoding::Widen(s), std::range_error) << testing::PrintToString(s);
    }
}

TEST(StringEncodingTest, NarrowRejectsLoneSurrogatesAndAcceptsWholeCodePoints) {
    EXPECT_THROW(StringEncoding::Narrow({0xD83D}), std::range_error);
    // A low half with no high half before it; the next line has a high half followed by a plain
    // letter.
    EXPECT_THROW(StringEncoding::Narrow({0xDE00, L'a'}), std::range_error);
    EXPECT_THROW(StringEncoding::Narrow({0xD83D, L'a'}), std::range_error);
    // Where wchar_t has 32 bits, one element can hold the whole code point, and Narrow takes it
    // like the pair D83D DE00.
    EXPECT_EQ(StringEncoding::Narrow({static_cast<wchar_t>(0x1F600)}), "\xF0\x9F\x98\x80");
    EXPECT_THROW(StringEncoding::Narrow({static_cast<wchar_t>(0x110000)}), std::range_error);
}

}  // namespace
}  // namespace pmx
