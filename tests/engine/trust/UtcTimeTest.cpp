#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "engine/trust/UtcTime.h"

namespace pmx {
namespace {

TEST(UtcTimeTest, ParsesDatesAndTimesAndRefusesTheRest) {
    const auto time = UtcTime::Parse("2028-02-29T23:59:58Z");
    ASSERT_TRUE(time);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*time), 1835481598);
    EXPECT_EQ(UtcTime::Format(*time), "2028-02-29T23:59:58Z");
    const auto date = UtcTime::Parse("2028-03-01");
    ASSERT_TRUE(date);
    EXPECT_EQ(UtcTime::Format(*date), "2028-03-01T00:00:00Z");

    for (const char* bad : {"", "2027-02-29", "2028-13-01", "2028-1-01", "2028-01-01T24:00:00Z",
                            "2028-01-01T12:00:00", "2028-01-01 12:00:00Z", "2028-01-01T12:00:00Z ",
                            "+028-01-01", "1969-12-31", "2300-01-01"}) {
        EXPECT_FALSE(UtcTime::Parse(bad)) << bad;
    }
}

}  // namespace
}  // namespace pmx
