// Checks the compiled translation catalogues themselves: a translator who drops or adds a
// placeholder, or leaves out a message, would break the window without any code changing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "engine/model/TransferError.h"
#include "updater/ArkwellUpdaterMessages.h"
#include "updater/FileBoostLocale.h"

namespace pmx {
namespace locale {
namespace {

namespace fs = boost::filesystem;

constexpr char kDomain[] = "arkwell-updater";
constexpr char kMessages[] = PMX_MO_DIR;

using Catalogue = std::map<std::string, std::string>;

// Throws rather than read past the end. An empty or unreadable file arrives here as an empty
// string, so 0 + 4 > 0 throws before ReadMo can compare the magic number.
uint32_t ReadWord(const std::string& data, size_t at) {
    if (at + 4 > data.size()) throw std::out_of_range("past the end of the catalogue");
    uint32_t word;
    std::memcpy(&word, data.data() + at, 4);
    return word;  // msgfmt writes the build machine's byte order, little-endian here
}

// A table entry is two words, the length and then the offset; the length leaves out the NUL that
// ends the string in the file.
std::string ReadString(const std::string& data, size_t tableEntry) {
    const uint32_t length = ReadWord(data, tableEntry);
    const uint32_t offset = ReadWord(data, tableEntry + 4);
    // Widened first, so that with a 64-bit size_t a damaged entry cannot wrap round: offset
    // 0xFFFFFFFF plus length 2 would be 1 in 32 bits and pass.
    if (size_t{offset} + length > data.size()) throw std::out_of_range("string past the end");
    return data.substr(offset, length);
}

// The messages of a GNU ".mo" file, without its header entry.
Catalogue ReadMo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Doubles as the byte-order check: a catalogue written in the other order reads as 0xde120495
    // and is refused.
    if (ReadWord(data, 0) != 0x950412deu) throw std::runtime_error("not a .mo file: " + path);
    const uint32_t count = ReadWord(data, 8);
    const uint32_t originals = ReadWord(data, 12);
    const uint32_t translations = ReadWord(data, 16);
    Catalogue catalogue;
    for (uint32_t i = 0; i < count; ++i) {
        // Both tables hold 8-byte entries in the same order, so one index finds the key and its
        // translation.
        std::string key = ReadString(data, originals + 8u * i);
        if (!key.empty()) catalogue[key] = ReadString(data, translations + 8u * i);
    }
    return catalogue;
}

// language -> catalogue, for every compiled catalogue of the domain.
std::map<std::string, Catalogue> CompiledCatalogues() {
    std::map<std::string, Catalogue> catalogues;
    // A subfolder without the domain's catalogue is skipped silently; EveryLanguageIsCompiled is
    // what notices the gap.
    for (const auto& entry : fs::directory_iterator(kMessages)) {
        const fs::path mo = entry.path() / "LC_MESSAGES" / (std::string(kDomain) + ".mo");
        if (fs::exists(mo)) catalogues[entry.path().filename().string()] = ReadMo(mo.string());
    }
    return catalogues;
}

// A multiset lets a translator reorder placeholders but not drop or repeat one: "{1} of {1}"
// differs from "{1}".
std::multiset<std::string> Placeholders(const std::string& text) {
    // Every "{...}" with no brace inside, as the formatter reads them.
    std::multiset<std::string> found;
    for (auto open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        // An unclosed outer brace does not hide an inner placeholder: in "{a{1}}" the first search
        // stops at the second '{' and yields nothing, and the next round finds "{1}".
        const auto close = text.find_first_of("{}", open + 1);
        if (close != std::string::npos && text[close] == '}') {
            found.insert(text.substr(open, close - open + 1));
        }
    }
    return found;
}

std::vector<std::string> EditionTexts() {
    const updater::arkwell::ArkwellUpdaterMessages messages;
    std::vector<std::string> texts = {messages.TitleFormat(),  messages.ErrorTitleFormat(),
                                      messages.LaunchFormat(), messages.LaunchErrorFormat(),
                                      messages.BusyFormat(),   "Calculating time remaining"};
    // Relies on the errors being numbered from 0 without gaps up to LocationRestricted; one
    // numbered after it is covered only once this bound moves.
    for (int error = 0; error <= static_cast<int>(TransferError::LocationRestricted); ++error) {
        texts.push_back(messages.FromTransferError(static_cast<TransferError>(error)));
    }
    return texts;
}

TEST(CatalogueTest, EveryLanguageIsCompiled) {
    std::set<std::string> languages;
    for (const auto& [language, catalogue] : CompiledCatalogues()) languages.insert(language);
    // The sets must be equal, so a new language fails here until it is listed.
    EXPECT_EQ(languages, (std::set<std::string>{"de", "es", "fr", "it", "ja", "pt_BR", "zh_CN"}));
}

TEST(CatalogueTest, EveryMessageKeepsThePlaceholdersOfItsKey) {
    const auto catalogues = CompiledCatalogues();
    // Without this, and the same check on each catalogue below, the loops would pass with nothing
    // to compare.
    ASSERT_FALSE(catalogues.empty());
    for (const auto& [language, catalogue] : catalogues) {
        ASSERT_FALSE(catalogue.empty()) << language;
        for (const auto& [key, translation] : catalogue) {
            EXPECT_FALSE(translation.empty()) << language << ": " << key;
            EXPECT_EQ(Placeholders(translation), Placeholders(key))
                << language << ": '" << key << "' -> '" << translation << "'";
        }
    }
}

TEST(CatalogueTest, EveryEditionTextIsTranslated) {
    const auto texts = EditionTexts();
    for (const auto& [language, catalogue] : CompiledCatalogues()) {
        for (const auto& text : texts)
            EXPECT_EQ(catalogue.count(text), 1u) << language << ": " << text;
    }
}

// Every time-remaining message the locale can choose comes out translated.
TEST(CatalogueTest, EveryTimeRemainingMessageIsTranslated) {
    // No English catalogue is expected among the compiled ones, so this locale gives the reference
    // text that a translation must differ from.
    const FileBoostLocale english(kDomain, kMessages, "en_US.UTF-8");
    // Several, one and none of the first two numbers in each combination; the third counts only
    // where both are 0.
    const int32_t rows[][3] = {{3, 4, 0}, {3, 1, 0}, {3, 0, 0}, {1, 4, 0}, {1, 1, 0},
                               {1, 0, 0}, {0, 4, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}};
    for (const auto& [language, catalogue] : CompiledCatalogues()) {
        const FileBoostLocale locale(kDomain, kMessages, language + ".UTF-8");
        for (const auto& row : rows) {
            const std::string translated = locale.FormatTimeRemaining(row[0], row[1], row[2]);
            EXPECT_NE(translated, english.FormatTimeRemaining(row[0], row[1], row[2]))
                << language << " " << row[0] << ":" << row[1] << ":" << row[2];
            // The numbers made it into the text.
            for (int i = 0; i < 3; ++i) {
                // A translation may word "one" without a digit and leave out a zero, so {3, 1, 0}
                // looks for "3" alone.
                if (row[i] > 1) {
                    EXPECT_NE(translated.find(std::to_string(row[i])), std::string::npos)
                        << language << ": " << translated;
                }
            }
        }
    }
}

}  // namespace
}  // namespace locale
}  // namespace pmx
