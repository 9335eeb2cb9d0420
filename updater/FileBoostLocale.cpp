/*
 * Builds the Boost.Locale object that reads the gettext catalogues and hands it to the base class;
 * the constructor and SetLocale share this one path.
 */
#include "updater/FileBoostLocale.h"

#include <exception>
#include <utility>

#include <boost/locale/generator.hpp>

namespace pmx {
namespace locale {

FileBoostLocale::FileBoostLocale(std::string domain, std::string messagesPath,
                                 const std::string& id)
    : BoostLocale(std::move(domain), std::move(messagesPath), id) {
    ConstructLocale(id);
}

void FileBoostLocale::SetLocale(const std::string& id) { ConstructLocale(id); }

void FileBoostLocale::ConstructLocale(const std::string& id) {
    boost::locale::generator generator;
    generator.add_messages_path(MessagesPath());
    generator.add_messages_domain(Domain());
    std::locale generated;
    try {
        generated = generator.generate(id);
    } catch (const std::exception&) {
        generated = generator.generate(id + ".UTF-8");
    }
    // Reached only after generation succeeds, so an id that fails both ways throws before the
    // locale in use changes.
    Use(id, std::move(generated));
}

}  // namespace locale
}  // namespace pmx
