#pragma once

#include <locale>
#include <string>

#include "updater/SimpleLocale.h"

namespace pmx {
namespace locale {

// Translation through Boost.Locale gettext catalogues of one domain. Holds a generated
// standard-library locale; until a subclass generates one, every text stays untranslated.
// Thread-safety as SimpleLocale.
class BoostLocale : public SimpleLocale {
public:
    std::string Id() const override { return id_; }
    std::string Translate(const std::string& text) const override;
    // Numbers follow the generated locale's formatting.
    std::string FormatTimeRemaining(int32_t hours, int32_t minutes, int32_t seconds) const override;

protected:
    BoostLocale(std::string domain, std::string messagesPath, std::string id);

    const std::string& Domain() const { return domain_; }
    const std::string& MessagesPath() const { return messagesPath_; }
    void Use(std::string id, std::locale locale);

private:
    const std::string domain_;
    const std::string messagesPath_;
    std::string id_;
    std::locale locale_;
};

}  // namespace locale
}  // namespace pmx
