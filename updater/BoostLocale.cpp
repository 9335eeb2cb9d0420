/*
 * Looks up texts in one gettext domain through Boost.Locale and builds the time-remaining
 * sentence. The constructor sets the id but leaves the standard-library locale at its default, and
 * Use later replaces both together. FormatTimeRemaining chooses a whole sentence, translates it as
 * a catalogue key and then fills in the numbers under that same locale.
 */
#include "updater/BoostLocale.h"

#include <utility>

#include <boost/locale/format.hpp>
#include <boost/locale/message.hpp>

namespace pmx {
namespace locale {
namespace {

// A time-remaining catalogue message with the values its "{1}" and "{2}" stand for.
struct TimeMessage {
    const char* text;
    int arguments;
    int32_t first;
    int32_t second;
};

// Counts of 1 are spelled out in the text, so they are not arguments: 2, 1, 40 gives "{1} hours, 1
// minute remaining" with 2. Seconds are shown only when hours and minutes are both below 1.
TimeMessage ChooseTimeMessage(int32_t h, int32_t m, int32_t s) {
    if (h >= 2) {
        if (m >= 2) return {"{1} hours, {2} minutes remaining", 2, h, m};
        if (m == 1) return {"{1} hours, 1 minute remaining", 1, h, 0};
        return {"{1} hours remaining", 1, h, 0};
    }
    if (h == 1) {
        if (m >= 2) return {"1 hour, {1} minutes remaining", 1, m, 0};
        if (m == 1) return {"1 hour, 1 minute remaining", 0, 0, 0};
        return {"1 hour remaining", 0, 0, 0};
    }
    if (m >= 2) return {"{1} minutes remaining", 1, m, 0};
    if (m == 1) return {"1 minute remaining", 0, 0, 0};
    if (s == 1) return {"1 second remaining", 0, 0, 0};
    return {"{1} seconds remaining", 1, s, 0};
}

}  // namespace

BoostLocale::BoostLocale(std::string domain, std::string messagesPath, std::string id)
    : domain_(std::move(domain)), messagesPath_(std::move(messagesPath)), id_(std::move(id)) {}

void BoostLocale::Use(std::string id, std::locale locale) {
    id_ = std::move(id);
    locale_ = std::move(locale);
}

std::string BoostLocale::Translate(const std::string& text) const {
    return boost::locale::translate(text).str(locale_, domain_);
}

std::string BoostLocale::FormatTimeRemaining(int32_t hours, int32_t minutes,
                                             int32_t seconds) const {
    const TimeMessage message = ChooseTimeMessage(hours, minutes, seconds);
    // Translation comes before the numbers go in, because the key contains the placeholders.
    boost::locale::format format(Translate(message.text));
    if (message.arguments >= 1) format % message.first;
    if (message.arguments >= 2) format % message.second;
    return format.str(locale_);
}

}  // namespace locale
}  // namespace pmx
