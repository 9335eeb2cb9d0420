/*
 * Looks up manifest fields and converts their text strictly. Child, and through it Text and
 * Unsigned, turns a failed Find into a parse exception that names the key, while TextOr
 * substitutes a fallback. The two Parse functions trim white space and return an empty optional
 * for text they refuse, which leaves the choice of error to the caller; Unsigned makes it a parse
 * exception.
 */
#include "engine/manifest/ManifestFields.h"

#include <limits>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestParseException.h"

namespace pmx {

namespace pt = boost::property_tree;

namespace {

// A fixed set of characters, so the result does not depend on the locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

const pt::ptree* ManifestFields::Find(const pt::ptree& tree, const std::string& key) {
    // In document order, so that a child element wins over the attribute mapped after it.
    for (const auto& [name, child] : tree) {
        if (name == key) return &child;
    }
    return nullptr;
}

const pt::ptree& ManifestFields::Child(const pt::ptree& tree, const std::string& key) {
    const pt::ptree* child = Find(tree, key);
    if (child == nullptr) throw ManifestParseException("'" + key + "' is missing");
    return *child;
}

// The reference points into the tree and is valid only while that child exists unchanged.
const std::string& ManifestFields::Text(const pt::ptree& tree, const std::string& key) {
    return Child(tree, key).data();
}

std::string ManifestFields::TextOr(const pt::ptree& tree, const std::string& key,
                                   const std::string& fallback) {
    const pt::ptree* child = Find(tree, key);
    // A child that is present but empty yields its empty text, not the fallback.
    return child == nullptr ? fallback : child->data();
}

uint64_t ManifestFields::Unsigned(const pt::ptree& tree, const std::string& key) {
    const std::optional<uint64_t> value = ParseUnsigned(Text(tree, key));
    if (!value) throw ManifestParseException("'" + key + "' is not a whole number");
    return *value;
}

std::optional<uint64_t> ManifestFields::ParseUnsigned(const std::string& text) {
    const std::string digits = Trim(text);
    if (digits.empty()) return std::nullopt;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161, a digit 5 passes and gives the maximum 18446744073709551615, while
        // a digit 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The words are case-sensitive, so "True" gives no value, which callers can tell apart from false.
std::optional<bool> ManifestFields::ParseBoolean(const std::string& text) {
    const std::string word = Trim(text);
    if (word == "true" || word == "1") return true;
    if (word == "false" || word == "0") return false;
    return std::nullopt;
}

}  // namespace pmx
