/*
 * Fills placeholders in translated messages and formats numbers, sizes and times for display.
 * Translate and FormatTimeRemaining come from the subclass; percentages and sizes get their digits
 * from FormatDouble.
 */
#include "updater/SimpleLocale.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include <boost/algorithm/string/replace.hpp>

namespace pmx {
namespace locale {
namespace {

constexpr uint64_t kMegabyte = 1ull << 20;
constexpr uint64_t kGigabyte = 1ull << 30;

}  // namespace

std::string SimpleLocale::TranslateFormat(const std::string& format,
                                          const std::string& argument) const {
    return boost::algorithm::replace_all_copy(Translate(format), "{1}", Translate(argument));
}

std::string SimpleLocale::TranslateFormatOnly(const std::string& format,
                                              const std::string& argument) const {
    return boost::algorithm::replace_all_copy(Translate(format), "{1}", argument);
}

std::string SimpleLocale::TranslateFormatOnly(const std::string& format,
                                              const std::string& argument1,
                                              const std::string& argument2) const {
    // The inner call has already translated the format and filled "{1}", so only "{2}" is left to
    // replace and the text is not translated twice.
    return boost::algorithm::replace_all_copy(TranslateFormatOnly(format, argument1), "{2}",
                                              argument2);
}

std::string SimpleLocale::FormatDouble(double value, int precision) const {
    std::ostringstream out;
    // The classic locale keeps the point as decimal mark and adds no digit grouping, whatever the
    // global C++ locale is.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(precision) << value;
    return out.str();
}

std::string SimpleLocale::FormatPercentage(double value, int precision) const {
    return FormatDouble(value * 100, precision) + "%";
}

// Units are powers of 1024: 1572864 bytes is 1.5 * 2^20 and gives "1.50 MB", while 2048 bytes
// gives "2 KB".
std::string SimpleLocale::FormatByteDisplay(uint64_t bytes) const {
    const auto value = static_cast<double>(bytes);
    if (bytes < kMegabyte) return FormatDouble(value / 1024, 0) + " KB";
    if (bytes >= kGigabyte) return FormatDouble(value / kGigabyte, 2) + " GB";
    return FormatDouble(value / kMegabyte, 2) + " MB";
}

std::string SimpleLocale::FormatSecondsRemaining(int32_t seconds) const {
    if (seconds < 0) return Translate("Calculating time remaining");
    // 64 bits: adding the rounding minute must not overflow near the 32-bit limit.
    int64_t total = seconds;
    // 90 seconds become 150, passed on as 0 hours, 2 minutes and 30 seconds; 45 stay 45.
    if (total > 60) total += 60;
    return FormatTimeRemaining(static_cast<int32_t>(total / 3600),
                               static_cast<int32_t>(total % 3600 / 60),
                               static_cast<int32_t>(total % 60));
}

}  // namespace locale
}  // namespace pmx
