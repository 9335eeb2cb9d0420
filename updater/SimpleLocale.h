#pragma once

#include <cstdint>
#include <string>

namespace pmx {
namespace locale {

// Translation and formatting of the texts a user reads. This class holds the formatting rules
// that need no catalogue; subclasses translate. The const operations may run concurrently;
// SetLocale needs exclusive access.
class SimpleLocale {
public:
    virtual ~SimpleLocale() = default;

    // The locale id in use.
    virtual std::string Id() const = 0;
    // Switches language.
    virtual void SetLocale(const std::string& id) = 0;
    // The catalogue's translation of `text`, or `text` itself when it has none.
    virtual std::string Translate(const std::string& text) const = 0;
    // Translate(format) with every "{1}" replaced by Translate(argument).
    virtual std::string TranslateFormat(const std::string& format,
                                        const std::string& argument) const;
    // Translate(format) with every "{1}" replaced by `argument` as it is.
    virtual std::string TranslateFormatOnly(const std::string& format,
                                            const std::string& argument) const;
    // As above, then every "{2}" replaced by `argument2`.
    virtual std::string TranslateFormatOnly(const std::string& format, const std::string& argument1,
                                            const std::string& argument2) const;
    // Fixed-point with `precision` digits after the point.
    virtual std::string FormatDouble(double value, int precision) const;
    // FormatDouble(value * 100, precision) + "%".
    virtual std::string FormatPercentage(double value, int precision) const;
    // Whole KB below 1 MB, then MB and GB with two decimals.
    virtual std::string FormatByteDisplay(uint64_t bytes) const;
    // "Calculating time remaining" for an unknown (negative) time, else FormatTimeRemaining
    // with the minutes rounded upwards above one minute.
    virtual std::string FormatSecondsRemaining(int32_t seconds) const;
    // The time-remaining message for the most significant units, in words.
    virtual std::string FormatTimeRemaining(int32_t hours, int32_t minutes,
                                            int32_t seconds) const = 0;

protected:
    SimpleLocale() = default;
    SimpleLocale(const SimpleLocale&) = default;
    SimpleLocale& operator=(const SimpleLocale&) = default;
};

}  // namespace locale
}  // namespace pmx
