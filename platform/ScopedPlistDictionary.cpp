/*
 * Looks values up by key in one owned property-list dictionary and converts them to C++ types. The
 * lookups go through GetNode, which checks both that the key exists and that its node has the
 * expected type, so the typed getters only have to convert. Strings, alone or in arrays, also pass
 * through Utf8Text, which drops text that does not decode.
 */
#include "platform/ScopedPlistDictionary.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "platform/StringEncoding.h"

namespace pmx {
namespace {

// The text of a string node when it is valid UTF-8. libplist passes XML text and 8-bit binary
// strings through unchecked, so the check is ours.
std::optional<std::string> Utf8Text(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::nullopt;
    std::string value(text, static_cast<std::size_t>(length));
    try {
        // The widened result is thrown away: Widen is called because it throws on malformed UTF-8.
        StringEncoding::Widen(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return value;
}

// Callers test the range before they cast, because converting an out-of-range double to int32_t is
// undefined behaviour.
bool InInt32Range(long double value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

ScopedPlistDictionary::ScopedPlistDictionary(ScopedPlist plist) {
    // A plist that is not moved from here is freed when the parameter is destroyed, which leaves
    // plist_ null.
    if (plist && plist_get_node_type(plist.Get()) == PLIST_DICT) plist_ = std::move(plist);
}

ScopedPlistDictionary ScopedPlistDictionary::FromFile(const std::string& path) {
    return ScopedPlistDictionary(ScopedPlist::FromFile(path));
}

plist_t ScopedPlistDictionary::GetNode(const std::string& key, plist_type type) const {
    if (!plist_) return nullptr;
    plist_t node = plist_dict_get_item(plist_.Get(), key.c_str());
    return node && plist_get_node_type(node) == type ? node : nullptr;
}

plist_t ScopedPlistDictionary::GetStringNode(const std::string& key) const {
    return GetNode(key, PLIST_STRING);
}

plist_t ScopedPlistDictionary::GetArray(const std::string& key) const {
    return GetNode(key, PLIST_ARRAY);
}

plist_t ScopedPlistDictionary::GetDictionary(const std::string& key) const {
    return GetNode(key, PLIST_DICT);
}

int32_t ScopedPlistDictionary::GetInt(const std::string& key, int32_t defaultValue) const {
    if (plist_t node = GetNode(key, PLIST_UINT)) {
        // libplist keeps every integer in 64 bits, negative ones in two's complement.
        uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        // Reading the bits as signed restores negative numbers: 0xFFFFFFFFFFFFFFFF becomes -1,
        // which is in range, while 4294967295 stays positive and gives the default.
        const auto value = static_cast<int64_t>(bits);
        return InInt32Range(value) ? static_cast<int32_t>(value) : defaultValue;
    }
    if (plist_t node = GetNode(key, PLIST_REAL)) {
        double value = 0;
        plist_get_real_val(node, &value);
        // 3.0 is accepted as 3, and 3.5 gives the default. Infinity equals its own truncation, so
        // it needs the isfinite test.
        const bool integral = std::isfinite(value) && std::trunc(value) == value;
        return integral && InInt32Range(value) ? static_cast<int32_t>(value) : defaultValue;
    }
    return defaultValue;
}

std::string ScopedPlistDictionary::GetString(const std::string& key,
                                             const std::string& defaultValue) const {
    return Utf8Text(GetStringNode(key)).value_or(defaultValue);
}

std::vector<std::string> ScopedPlistDictionary::GetStrings(const std::string& key) const {
    std::vector<std::string> strings;
    plist_t array = GetArray(key);
    if (!array) return strings;
    const uint32_t size = plist_array_get_size(array);
    for (uint32_t i = 0; i < size; ++i) {
        // Skipped items leave no gap, so an index in the result may differ from the index in the
        // array.
        if (auto text = Utf8Text(plist_array_get_item(array, i))) strings.push_back(*text);
    }
    return strings;
}

}  // namespace pmx
