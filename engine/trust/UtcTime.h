#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pmx {

// Points in time as signed documents write them: "2027-01-31T12:00:00Z", whole seconds, UTC.
// Stateless.
class UtcTime {
public:
    using Point = std::chrono::system_clock::time_point;

    static std::string Format(Point point);
    // "YYYY-MM-DDTHH:MM:SSZ", or a date alone ("YYYY-MM-DD", its midnight); none for anything
    // else, impossible dates and times before 1970 or past the clock's end included.
    static std::optional<Point> Parse(const std::string& text);
};

}  // namespace pmx
