/*
 * Checks how a locale given an empty id arrives at a language. The environment yields an ordered
 * list of wishes, the bundle's Info dictionary yields the languages offered, and the first wish
 * that is offered becomes the id, always in UTF-8. The static steps are tested singly first, then
 * together through the constructor and SetLocale. Tests whose result depends on the language
 * variables hold them in ScopedLanguages, so the account running them has no influence.
 */
#include <gtest/gtest.h>

#include "tests/updater/TestSupport.h"
#include "updater/posix/FileBoostLocaleImpl.h"

namespace pmx {
namespace locale {
namespace posix {
namespace {

using updater::test::Dictionary;
using updater::test::ScopedEnv;
using updater::test::TempBundle;
using Strings = std::vector<std::string>;

constexpr char kDomain[] = "arkwell-updater";
// PMX_MO_DIR must expand to a string literal, since it initialises a char array.
constexpr char kMessages[] = PMX_MO_DIR;

// The user's language settings for the scope; unset where nullopt.
struct ScopedLanguages {
    // Takes all four variables at once because PreferredLanguages draws on each; one left over
    // from the host would add entries to the expected lists.
    ScopedLanguages(std::optional<std::string> language, std::optional<std::string> all,
                    std::optional<std::string> messages, std::optional<std::string> lang)
        : language_("LANGUAGE", language),
          all_("LC_ALL", all),
          messages_("LC_MESSAGES", messages),
          lang_("LANG", lang) {}
    ScopedEnv language_, all_, messages_, lang_;
};

// The user's order decides, not the order offered. A bare language covers its regions, so "fr"
// serves "fr_CA", but "de_DE" does not serve a plain "de", nor "zh_CN" a "zh_TW". Case and "-"
// against "_" make no difference to the match. The result is the user's own spelling with encoding
// and modifier replaced: "DE_de.utf8" gives "DE_de.UTF-8".
TEST(FileBoostLocaleImplTest, ChooseLanguage) {
    const Strings offered = {"en", "de", "fr", "pt-BR", "zh_CN"};
    struct Case {
        Strings preferred;
        Strings localizations;
        const char* expected;
    } cases[] = {
        {{"de_DE.UTF-8"}, offered, "de_DE.UTF-8"},
        {{"fr"}, offered, "fr.UTF-8"},
        {{"it", "ja_JP.UTF-8", "fr_CA.ISO-8859-1"}, offered, "fr_CA.UTF-8"},
        {{"pt_PT.UTF-8", "pt_BR.UTF-8"}, offered, "pt_BR.UTF-8"},
        {{"zh_TW.UTF-8", "zh_CN.GB18030"}, offered, "zh_CN.UTF-8"},
        {{"DE_de.utf8"}, offered, "DE_de.UTF-8"},
        {{"de_DE@euro"}, offered, "de_DE.UTF-8"},
        {{"C.UTF-8", "POSIX", ".UTF-8", "@euro"}, offered, ""},
        {{"ja_JP.UTF-8"}, offered, ""},
        {{}, offered, ""},
        {{"de_DE.UTF-8"}, {}, ""},
        {{"de"}, {"de_DE"}, ""},
        {{"de_DE"}, {"", "de_DE"}, "de_DE.UTF-8"},
    };
    for (const auto& c : cases) {
        std::string preferred;
        for (const auto& p : c.preferred) preferred += p + " ";
        EXPECT_EQ(FileBoostLocaleImpl::ChooseLanguage(c.preferred, c.localizations), c.expected)
            << preferred;
    }
}

TEST(FileBoostLocaleImplTest, PreferredLanguagesInTheirOrder) {
    {
        // LANGUAGE is split at colons and comes first; its empty item between "de" and "it" is
        // dropped.
        ScopedLanguages env("fr:de::it", std::nullopt, "es_ES.UTF-8", "ja_JP.UTF-8");
        EXPECT_EQ(FileBoostLocaleImpl::PreferredLanguages(),
                  (Strings{"fr", "de", "it", "es_ES.UTF-8", "ja_JP.UTF-8"}));
    }
    {
        // A variable set to the empty string adds nothing, just like an unset one.
        ScopedLanguages env(std::nullopt, "pt_BR.UTF-8", "", "de_DE.UTF-8");
        EXPECT_EQ(FileBoostLocaleImpl::PreferredLanguages(),
                  (Strings{"pt_BR.UTF-8", "de_DE.UTF-8"}));
    }
    {
        ScopedLanguages env(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(FileBoostLocaleImpl::PreferredLanguages().empty());
    }
}

TEST(FileBoostLocaleImplTest, EmptyIdMeansTheSystemLanguageTheBundleOffers) {
    TempBundle bundle;
    bundle.WriteInfoDictionary(
        Dictionary().SetStrings("CFBundleLocalizations", {"en", "de", "fr", "ja"}).Get(), false);
    // "it" is not offered, so "ja" wins, ahead of the "de" in LANG although the bundle has that
    // too.
    ScopedLanguages env("it:ja", std::nullopt, std::nullopt, "de_DE.UTF-8");

    FileBoostLocaleImpl locale(kDomain, kMessages, "", bundle.Get());
    EXPECT_EQ(locale.Id(), "ja.UTF-8");
    EXPECT_EQ(locale.Translate("Calculating time remaining"), "残り時間を計算しています");

    locale.SetLocale("fr_FR.UTF-8");
    EXPECT_EQ(locale.Translate("Calculating time remaining"), "Calcul du temps restant");
    // An empty id repeats the constructor's choice instead of keeping French.
    locale.SetLocale("");
    EXPECT_EQ(locale.Id(), "ja.UTF-8");

    // A given id wins over the system language.
    EXPECT_EQ(FileBoostLocaleImpl(kDomain, kMessages, "de_DE.UTF-8", bundle.Get()).Id(),
              "de_DE.UTF-8");
}

TEST(FileBoostLocaleImplTest, NoOfferedLanguageGivesTheEmptyId) {
    // "de" is wished for throughout, so each empty result below comes from the bundle.
    ScopedLanguages env("de", std::nullopt, std::nullopt, std::nullopt);
    TempBundle noList;
    noList.WriteInfoDictionary(Dictionary().Set("CFBundleName", "Meridot Update").Get(), true);
    TempBundle wrongType;
    wrongType.WriteInfoDictionary(Dictionary().Set("CFBundleLocalizations", "de").Get(), true);
    TempBundle otherLanguages;
    otherLanguages.WriteInfoDictionary(
        Dictionary().SetStrings("CFBundleLocalizations", {"fr", "ja"}).Get(), true);
    // Like the bundles above, declared before the table so that it outlives the Bundle taken from
    // it.
    TempBundle noInfoPlist;
    struct Case {
        const char* name;
        updater::Bundle bundle;
    } cases[] = {
        {"no bundle", updater::Bundle()},
        {"no Info.plist", noInfoPlist.Get()},
        {"no localizations", noList.Get()},
        {"localizations not an array", wrongType.Get()},
        {"user's language not offered", otherLanguages.Get()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileBoostLocaleImpl::SystemLanguage(c.bundle), "") << c.name;
        EXPECT_EQ(FileBoostLocaleImpl(kDomain, kMessages, "", c.bundle).Id(), "") << c.name;
    }
}

}  // namespace
}  // namespace posix
}  // namespace locale
}  // namespace pmx
