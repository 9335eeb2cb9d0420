/*
 * Feeds header texts to ContentRange::Parse and compares the optional result with a table: a text
 * yields its first and last byte positions, or nothing at all.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "http/ContentRange.h"

namespace pmx::http {
namespace {

struct Case {
    const char* text;
    std::optional<ContentRange> expected;
};

TEST(ContentRangeTest, ReadsOnlyWellFormedRanges) {
    // The total after the slash must exceed the last position: 0-99/99 is refused because position
    // 99 needs at least 100 bytes. A * leaves the total open.
    const Case cases[] = {
        {"bytes 100-199/100000", ContentRange{100, 199}},
        {"bytes 0-0/*", ContentRange{0, 0}},
        {" Bytes  5-9/10\t", ContentRange{5, 9}},
        {"bytes 0-18446744073709551614/18446744073709551615",
         ContentRange{0, 18446744073709551614u}},
        // A minus sign wraps around in sscanf's %llu: this once read as 0-9.
        {"bytes 0--18446744073709551607/20", std::nullopt},
        {"bytes +0-9/10", std::nullopt},
        {"bytes 0- 9/10", std::nullopt},
        {"bytes 0-18446744073709551616/*", std::nullopt},
        {"bytes 200-100/1000", std::nullopt},
        {"bytes 0-99/50", std::nullopt},
        {"bytes 0-99/99", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"bytes 0-99/100x", std::nullopt},
        {"bytes */100000", std::nullopt},
        {"bytes0-9/10", std::nullopt},
        {"items 0-9/10", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The assertion ends the test at the first row where only one side has a value, as reading
        // an empty c.expected below would be undefined.
        const std::optional<ContentRange> range = ContentRange::Parse(c.text);
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.text;
        if (range) {
            EXPECT_EQ(range->first, c.expected->first) << c.text;
            EXPECT_EQ(range->last, c.expected->last) << c.text;
        }
    }
}

}  // namespace
}  // namespace pmx::http
