/*
 * Converts between time points and strict UTC text. Parse checks the shape of the text first, so
 * that sscanf meets digits where it expects them, then lets timegm compute the seconds and rejects
 * a result that is out of range or whose calendar fields were changed.
 */
#include "engine/trust/UtcTime.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace pmx {
namespace {

constexpr char kDatePattern[] = "dddd-dd-dd";
constexpr char kTimePattern[] = "dddd-dd-ddTdd:dd:ddZ";

bool Matches(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // A 'd' in the pattern stands for one digit; another character must match itself.
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

}  // namespace

std::string UtcTime::Format(Point point) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(point);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

std::optional<UtcTime::Point> UtcTime::Parse(const std::string& text) {
    const bool dateOnly = Matches(text, kDatePattern);
    if (!dateOnly && !Matches(text, kTimePattern)) return std::nullopt;
    std::tm fields{};
    std::sscanf(text.c_str(), "%4d-%2d-%2d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday);
    if (!dateOnly) {
        // The time starts at index 11, after the ten characters of the date and the 'T'.
        std::sscanf(text.c_str() + 11, "%2d:%2d:%2d", &fields.tm_hour, &fields.tm_min,
                    &fields.tm_sec);
    }
    // std::tm counts years from 1900 and months from 0: 2027-01 becomes 127 and 0.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    const std::tm asked = fields;
    const std::time_t seconds = ::timegm(&fields);
    // The clock counts nanoseconds in 64 bits: it ends in 2262.
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(Point::duration::max());
    // Staying below the limit keeps the conversion to clock ticks from overflowing.
    if (seconds < 0 || seconds >= limit.count()) return std::nullopt;
    // timegm rolls "02-30" over into March: a date it had to move is not a date.
    if (fields.tm_year != asked.tm_year || fields.tm_mon != asked.tm_mon ||
        fields.tm_mday != asked.tm_mday || fields.tm_hour != asked.tm_hour ||
        fields.tm_min != asked.tm_min || fields.tm_sec != asked.tm_sec) {
        // A leap second ends here too: 23:59:60 rolls over to 00:00:00 of the next day.
        return std::nullopt;
    }
    return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace pmx
