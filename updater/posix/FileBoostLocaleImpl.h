#pragma once

#include <string>
#include <vector>

#include "updater/Bundle.h"
#include "updater/FileBoostLocale.h"

namespace pmx {
namespace locale {
namespace posix {

// The updater's locale: an empty id stands for the system language, the user's preferred
// language among those the bundle lists. Thread-safety as SimpleLocale.
class FileBoostLocaleImpl : public FileBoostLocale {
public:
    // `bundle` is the bundle whose "CFBundleLocalizations" array lists the languages it
    // offers: the running program's own unless a test says otherwise.
    FileBoostLocaleImpl(std::string domain, std::string messagesPath, const std::string& id,
                        updater::Bundle bundle = updater::Bundle::Running());

    void SetLocale(const std::string& id) override;

    // The first preferred language that `bundle` lists (ChooseLanguage); empty when there is
    // no bundle, no list or no match.
    static std::string SystemLanguage(const updater::Bundle& bundle);
    // The user's preferred languages, most preferred first: the entries of LANGUAGE, then
    // LC_ALL, LC_MESSAGES and LANG.
    static std::vector<std::string> PreferredLanguages();
    // The first of `preferred` that `localizations` lists, with either its region ("pt_BR")
    // or its bare language ("de" for "de_DE"), cut at its first "." or "@" and followed by
    // ".UTF-8" ("de_DE.UTF-8"); empty when none. Case, "-" for "_", encodings and modifiers do
    // not matter to the match.
    static std::string ChooseLanguage(const std::vector<std::string>& preferred,
                                      const std::vector<std::string>& localizations);

private:
    const updater::Bundle bundle_;
};

}  // namespace posix
}  // namespace locale
}  // namespace pmx
