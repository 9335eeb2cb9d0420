/*
 * Checks the texts a locale produces for a given id: translations looked up by their English
 * source text, and times, sizes and numbers formatted around them. Where no catalogue or entry is
 * found the English text itself is used, so the English tests need no catalogue and a missing one
 * is not an error. An unknown encoding, by contrast, throws. The tests go from formatting to
 * lookup, then to fallback between languages and switching on a live object.
 */
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "updater/FileBoostLocale.h"

namespace pmx {
namespace locale {
namespace {

constexpr char kDomain[] = "arkwell-updater";
constexpr char kMessages[] = PMX_MO_DIR;

// Passes the id on untouched, so a test can compare Id() with exactly what it gave.
FileBoostLocale Make(const std::string& id) { return FileBoostLocale(kDomain, kMessages, id); }

// Negative values mean the time is not known yet. Up to 59 the seconds are shown as they are, and
// 60 is one minute. Above that a minute is added before cutting down to whole minutes, so the
// display does not promise too little: 3539 + 60 = 3599 s gives 59 minutes, 3540 + 60 = 3600 s
// gives exactly 1 hour, and 3600 + 60 = 3660 s gives 1 hour, 1 minute. The largest int32_t checks
// that the added minute does not overflow: 2147483707 s is 596523 hours and 907 s, hence 15
// minutes.
TEST(FileBoostLocaleTest, FormatSecondsRemainingInEnglish) {
    const FileBoostLocale english = Make("en_US.UTF-8");
    struct Case {
        int32_t seconds;
        const char* expected;
    } cases[] = {
        {-1, "Calculating time remaining"},
        {-7, "Calculating time remaining"},
        {0, "0 seconds remaining"},
        {1, "1 second remaining"},
        {59, "59 seconds remaining"},
        {60, "1 minute remaining"},
        {61, "2 minutes remaining"},  // 61 + 60 = 121 s
        {119, "2 minutes remaining"},
        {120, "3 minutes remaining"},
        {3539, "59 minutes remaining"},
        {3540, "1 hour remaining"},
        {3600, "1 hour, 1 minute remaining"},
        {3720, "1 hour, 3 minutes remaining"},
        {7139, "1 hour, 59 minutes remaining"},
        {7140, "2 hours remaining"},
        {7200, "2 hours, 1 minute remaining"},
        {9000, "2 hours, 31 minutes remaining"},
        {std::numeric_limits<int32_t>::max(), "596523 hours, 15 minutes remaining"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(english.FormatSecondsRemaining(c.seconds), c.expected) << c.seconds;
    }
}

// The parts are taken as given, with no minute added. Seconds show only when hours and minutes are
// both zero, and zero minutes are left out beside hours. Singular and plural are chosen for each
// number separately, which is why every pairing of 1 and more than 1 has its own row.
TEST(FileBoostLocaleTest, FormatTimeRemainingChoosesByHoursAndMinutes) {
    const FileBoostLocale english = Make("en_US.UTF-8");
    struct Case {
        int32_t h, m, s;
        const char* expected;
    } cases[] = {
        {3, 4, 5, "3 hours, 4 minutes remaining"},
        {3, 1, 5, "3 hours, 1 minute remaining"},
        {3, 0, 5, "3 hours remaining"},
        {1, 4, 5, "1 hour, 4 minutes remaining"},
        {1, 1, 5, "1 hour, 1 minute remaining"},
        {1, 0, 5, "1 hour remaining"},
        {0, 4, 5, "4 minutes remaining"},
        {0, 1, 5, "1 minute remaining"},
        {0, 0, 1, "1 second remaining"},
        {0, 0, 5, "5 seconds remaining"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(english.FormatTimeRemaining(c.h, c.m, c.s), c.expected)
            << c.h << ":" << c.m << ":" << c.s;
    }
}

// Units are steps of 1024, and the unit is picked from the exact byte count before rounding. One
// byte short of a megabyte therefore stays in KB and rounds to "1024 KB", and one short of a
// gigabyte reads "1024.00 MB". KB has no decimals, the larger units have two. GB is the last unit,
// so the largest uint64_t, just under 2^64, becomes 2^64 / 2^30 = 17179869184.00 GB.
TEST(FileBoostLocaleTest, FormatByteDisplayAndNumbers) {
    const FileBoostLocale german = Make("de_DE.UTF-8");  // numbers do not follow the language
    struct Case {
        uint64_t bytes;
        const char* expected;
    } cases[] = {
        {0, "0 KB"},
        {1023, "1 KB"},
        {1048575, "1024 KB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {(5ull << 30) + (1ull << 29), "5.50 GB"},
        {std::numeric_limits<uint64_t>::max(), "17179869184.00 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(german.FormatByteDisplay(c.bytes), c.expected) << c.bytes;

    EXPECT_EQ(german.FormatDouble(3.14159, 2), "3.14");
    EXPECT_EQ(german.FormatDouble(2.0, 0), "2");
    // The value is a fraction of one, not a number of percent; the second argument is the count of
    // decimals.
    EXPECT_EQ(german.FormatPercentage(0.125, 1), "12.5%");
    EXPECT_EQ(german.FormatPercentage(1, 0), "100%");
}

// TranslateFormat looks up the format and the argument independently, so either may be found
// without the other; TranslateFormatOnly leaves arguments alone. Placeholders count from 1, may
// repeat, and are filled in the translated text, which lets a language move them. Filling is a
// single pass: "{1}{1}" as an argument comes out literally.
TEST(FileBoostLocaleTest, TranslateFormatWithAndWithoutCatalogueEntries) {
    const FileBoostLocale english = Make("en_US.UTF-8");
    const FileBoostLocale german = Make("de_DE.UTF-8");
    // The calls run while the table is being built, so both locales have to exist before it; the
    // loop only compares.
    struct Case {
        const char* name;
        std::string actual;
        std::string expected;
    } cases[] = {
        {"no catalogue for the language", english.TranslateFormat("Meridot Update ({1})", "Zep"),
         "Meridot Update (Zep)"},
        {"no entry for the format",
         german.TranslateFormat("<{1}> and <{1}>", "Calculating time remaining"),
         "<Verbleibende Zeit wird berechnet> and <Verbleibende Zeit wird berechnet>"},
        {"no entry for the argument",
         german.TranslateFormat("Meridot Update ({1}) Error", "Zep Game"),
         "Meridot Update (Zep Game) – Fehler"},
        {"argument translated too",
         german.TranslateFormat("Launching Meridot Update ({1})", "Calculating time remaining"),
         "Meridot Update (Verbleibende Zeit wird berechnet) wird gestartet"},
        {"argument kept as it is",
         german.TranslateFormatOnly("Launching Meridot Update ({1})", "Calculating time remaining"),
         "Meridot Update (Calculating time remaining) wird gestartet"},
        {"two arguments", german.TranslateFormatOnly("{1} hours, {2} minutes remaining", "3", "4"),
         "Noch 3 Stunden, 4 Minuten"},
        {"an argument holding a placeholder is not expanded again",
         english.TranslateFormatOnly("[{1}]", "{1}{1}"), "[{1}{1}]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(FileBoostLocaleTest, TranslatesFromTheCatalogueOfEachLanguage) {
    struct Case {
        const char* id;
        const char* text;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8", "Out of memory. Free up some memory and try again.",
         "Nicht genügend Arbeitsspeicher. Geben Sie Arbeitsspeicher frei und versuchen Sie es "
         "erneut."},
        {"fr_FR.UTF-8", "Calculating time remaining", "Calcul du temps restant"},
        {"es_ES.UTF-8", "Calculating time remaining", "Calculando el tiempo restante"},
        {"it_IT.UTF-8", "Calculating time remaining", "Calcolo del tempo rimanente"},
        {"pt_BR.UTF-8", "Calculating time remaining", "Calculando o tempo restante"},
        {"ja_JP.UTF-8", "Calculating time remaining", "残り時間を計算しています"},
        {"zh_CN.UTF-8", "Calculating time remaining", "正在计算剩余时间"},
        {"ja_JP.UTF-8", "a text no catalogue has", "a text no catalogue has"},
    };
    for (const auto& c : cases) EXPECT_EQ(Make(c.id).Translate(c.text), c.expected) << c.id;

    // The time formats go through the catalogue as well, after the same arithmetic as in English:
    // 61 + 60 = 121 s is 2 minutes, 9000 + 60 = 9060 s is 2 hours, 31 minutes.
    EXPECT_EQ(Make("ja_JP.UTF-8").FormatSecondsRemaining(61), "残り 2 分");
    EXPECT_EQ(Make("fr_FR.UTF-8").FormatSecondsRemaining(9000), "2 heures et 31 minutes restantes");
    EXPECT_EQ(Make("zh_CN.UTF-8").FormatTimeRemaining(5, 0, 0), "剩余 5 小时");
}

TEST(FileBoostLocaleTest, LanguagesFallBackAsTheGeneratorAllows) {
    const std::string english = "Calculating time remaining";
    struct Case {
        const char* id;
        const char* expected;
    } cases[] = {
        // Without an encoding the generator refuses UTF-8 catalogues; ".UTF-8" is retried.
        {"de", "Verbleibende Zeit wird berechnet"},
        // A region without its own catalogue uses its language's.
        {"de_AT.UTF-8", "Verbleibende Zeit wird berechnet"},
        {"fr_CA", "Calcul du temps restant"},
        // No catalogue: untranslated.
        {"pt_PT.UTF-8", "Calculating time remaining"},
        {"zh_TW.UTF-8", "Calculating time remaining"},
        {"xx_YY.UTF-8", "Calculating time remaining"},
        {"en_US", "Calculating time remaining"},
        {"C", "Calculating time remaining"},
    };
    for (const auto& c : cases) {
        const FileBoostLocale locale = Make(c.id);
        // The id stays as the caller wrote it, even where another encoding or the plain language
        // supplied the texts.
        EXPECT_EQ(locale.Id(), c.id);
        EXPECT_EQ(locale.Translate(english), c.expected) << c.id;
    }
    // An unknown language merely stays untranslated, as "xx_YY" above, but an unknown encoding
    // makes construction fail.
    EXPECT_THROW(Make("de.NO-SUCH-CHARSET"), std::exception);
}

// A wrong folder, a wrong domain and an empty folder each fall back to the source text. Formatting
// still works on it: numbers are filled in and the plural is chosen.
TEST(FileBoostLocaleTest, MissingCatalogueLeavesTextsUntranslated) {
    const std::string text = "Out of memory. Free up some memory and try again.";
    EXPECT_EQ(FileBoostLocale(kDomain, "/nonexistent/locales/mo", "de_DE.UTF-8").Translate(text),
              text);
    EXPECT_EQ(FileBoostLocale("another-domain", kMessages, "de_DE.UTF-8").Translate(text), text);
    EXPECT_EQ(FileBoostLocale(kDomain, "", "de_DE.UTF-8").FormatSecondsRemaining(61),
              "2 minutes remaining");
}

TEST(FileBoostLocaleTest, SetLocaleSwitchesLanguage) {
    FileBoostLocale locale = Make("de_DE.UTF-8");
    locale.SetLocale("fr_FR.UTF-8");
    EXPECT_EQ(locale.Id(), "fr_FR.UTF-8");
    EXPECT_EQ(locale.Translate("Calculating time remaining"), "Calcul du temps restant");
    // A failed switch leaves the previous id in place. French was set first so that keeping it can
    // be told apart from falling back to the German the object began with.
    EXPECT_THROW(locale.SetLocale("de.NO-SUCH-CHARSET"), std::exception);
    EXPECT_EQ(locale.Id(), "fr_FR.UTF-8");
}

}  // namespace
}  // namespace locale
}  // namespace pmx
