#pragma once

#include <string>

#include "updater/BoostLocale.h"

namespace pmx {
namespace locale {

// A BoostLocale whose catalogues are gettext ".mo" files below `messagesPath`, in the layout
// <language>[_<COUNTRY>]/LC_MESSAGES/<domain>.mo. A language without a catalogue, or a message
// without a translation, stays in English. Thread-safety as SimpleLocale.
class FileBoostLocale : public BoostLocale {
public:
    // Throws what the locale generator throws when `id` cannot be generated, even with
    // ".UTF-8" appended.
    FileBoostLocale(std::string domain, std::string messagesPath, const std::string& id);

    // Same contract as the constructor.
    void SetLocale(const std::string& id) override;

protected:
    // Generates the locale for `id`, retried as id + ".UTF-8": an id without an encoding is
    // plain ASCII to the generator, which cannot hold the catalogues' UTF-8 texts.
    void ConstructLocale(const std::string& id);
};

}  // namespace locale
}  // namespace pmx
