/*
 * Picks the language of the updater's messages by matching the user's environment against the
 * languages the bundle lists. An empty id, at construction or in SetLocale, goes through
 * SystemLanguage, which hands both lists to ChooseLanguage; any other id reaches the base class
 * unchanged. Nothing is cached here, so each empty id consults the environment again.
 */
#include "updater/posix/FileBoostLocaleImpl.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include <boost/algorithm/string/split.hpp>

namespace pmx {
namespace locale {
namespace posix {
namespace {

constexpr char kLocalizationsKey[] = "CFBundleLocalizations";

// "de_DE.UTF-8@euro" -> "de_DE": the part a language is recognised by.
std::string WithoutEncodingOrModifier(const std::string& entry) {
    return entry.substr(0, entry.find_first_of(".@"));
}

// Lower case with "_" for "-", for comparing "pt-BR" with "pt_br".
std::string Normalised(const std::string& name) {
    std::string normal = WithoutEncodingOrModifier(name);
    for (char& c : normal) {
        // The cast is needed because tolower is undefined for negative values, which plain char
        // can hold.
        c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return normal;
}

bool Lists(const std::vector<std::string>& localizations, const std::string& entry) {
    const std::string full = Normalised(entry);
    // For "pt-BR" these are "pt_br" and "pt", so an offered "pt" matches but "pt_PT" does not. A
    // bare "pt" does not match an offered "pt_BR".
    const std::string language = full.substr(0, full.find('_'));
    return std::any_of(localizations.begin(), localizations.end(), [&](const std::string& l) {
        const std::string offered = Normalised(l);
        return !offered.empty() && (offered == full || offered == language);
    });
}

}  // namespace

// The base class is initialised first, so SystemLanguage reads `bundle` before it is moved into
// the member.
FileBoostLocaleImpl::FileBoostLocaleImpl(std::string domain, std::string messagesPath,
                                         const std::string& id, updater::Bundle bundle)
    : FileBoostLocale(std::move(domain), std::move(messagesPath),
                      id.empty() ? SystemLanguage(bundle) : id),
      bundle_(std::move(bundle)) {}

void FileBoostLocaleImpl::SetLocale(const std::string& id) {
    ConstructLocale(id.empty() ? SystemLanguage(bundle_) : id);
}

std::string FileBoostLocaleImpl::SystemLanguage(const updater::Bundle& bundle) {
    const ScopedPlistDictionary info = bundle.InfoDictionary();
    if (!info) return {};
    return ChooseLanguage(PreferredLanguages(), info.GetStrings(kLocalizationsKey));
}

std::vector<std::string> FileBoostLocaleImpl::PreferredLanguages() {
    std::vector<std::string> preferred;
    if (const char* list = std::getenv("LANGUAGE")) {
        // split replaces the vector's contents, so it has to come before the other variables are
        // appended.
        boost::algorithm::split(preferred, list, [](char c) { return c == ':'; });
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name)) preferred.emplace_back(value);
    }
    // Empty entries come from variables set to nothing or from lists such as "de::en".
    preferred.erase(std::remove(preferred.begin(), preferred.end(), std::string()),
                    preferred.end());
    return preferred;
}

std::string FileBoostLocaleImpl::ChooseLanguage(const std::vector<std::string>& preferred,
                                                const std::vector<std::string>& localizations) {
    for (const std::string& entry : preferred) {
        // A modifier goes too: the generator reads "de_DE@euro.UTF-8" as an ASCII locale.
        const std::string language = WithoutEncodingOrModifier(entry);
        // The entry's own region is kept: "de_AT.ISO-8859-1" against an offered "de" gives
        // "de_AT.UTF-8".
        if (!language.empty() && Lists(localizations, entry)) return language + ".UTF-8";
    }
    return {};
}

}  // namespace posix
}  // namespace locale
}  // namespace pmx
