// Property lists as a bundle carries them (XML or binary): every input either reads into a
// dictionary or into nothing, and the typed getters keep their promises on the updater's keys
// and on keys that hold every type of value: a value of the wrong type or a string that is not
// UTF-8 gives the default, anything else gives the value as stored.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzUtf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ScopedPlist.h"
#include "platform/ScopedPlistDictionary.h"

using namespace pmx;
using pmx::fuzz::IsUtf8;

namespace {

std::string StoredString(plist_t node) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

void CheckKey(const ScopedPlistDictionary& dictionary, const std::string& key) {
    const plist_t node = plist_dict_get_item(dictionary.Get(), key.c_str());
    const plist_type type = node ? plist_get_node_type(node) : PLIST_NONE;

    PMX_FUZZ_CHECK((dictionary.GetStringNode(key) != nullptr) == (type == PLIST_STRING));
    PMX_FUZZ_CHECK((dictionary.GetArray(key) != nullptr) == (type == PLIST_ARRAY));
    PMX_FUZZ_CHECK((dictionary.GetDictionary(key) != nullptr) == (type == PLIST_DICT));

    // Two defaults that no value can be both of tell a value from a default.
    const std::string text = dictionary.GetString(key, "\xff");
    const std::string other = dictionary.GetString(key, "\xfe");
    if (type == PLIST_STRING && IsUtf8(StoredString(node))) {
        PMX_FUZZ_CHECK(text == StoredString(node) && other == text);
    } else {
        PMX_FUZZ_CHECK(text == "\xff" && other == "\xfe");
    }

    const int32_t number = dictionary.GetInt(key, 1);
    if (type == PLIST_UINT) {
        uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        const auto value = static_cast<int64_t>(bits);
        if (value >= INT32_MIN && value <= INT32_MAX) PMX_FUZZ_CHECK(number == value);
    } else if (type == PLIST_REAL) {
        double real = 0;
        plist_get_real_val(node, &real);
        if (real >= INT32_MIN && real <= INT32_MAX && static_cast<int32_t>(real) == real) {
            PMX_FUZZ_CHECK(number == real);
        }
    }
    if (number != 1 || dictionary.GetInt(key, 2) != 2) {
        PMX_FUZZ_CHECK(dictionary.GetInt(key, 2) == number);
        if (type == PLIST_UINT) {
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            PMX_FUZZ_CHECK(static_cast<int64_t>(bits) == number);
        } else {
            PMX_FUZZ_CHECK(type == PLIST_REAL);
            double real = 0;
            plist_get_real_val(node, &real);
            PMX_FUZZ_CHECK(real == number);
        }
    }

    const std::vector<std::string> strings = dictionary.GetStrings(key);
    if (type != PLIST_ARRAY) {
        PMX_FUZZ_CHECK(strings.empty());
    } else {
        std::vector<std::string> expected;
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (plist_get_node_type(item) == PLIST_STRING && IsUtf8(StoredString(item))) {
                expected.push_back(StoredString(item));
            }
        }
        PMX_FUZZ_CHECK(strings == expected);
    }
}

// The keys the seeds hold values of every type under, and the updater's own. Not every key of
// the dictionary: libplist 2.2 asserts when it iterates a key with an embedded NUL (and copies a
// string with one short of its length), which no reading of ours does.
constexpr const char* kKeys[] = {"com.corvanetech.pmx.ManifestHost",
                                 "com.corvanetech.pmx.PartnerId",
                                 "com.corvanetech.pmx.Languages",
                                 "com.corvanetech.pmx.Name",
                                 "CFBundleExecutable",
                                 "CFBundleVersion",
                                 "Retries",
                                 "Negative",
                                 "Huge",
                                 "Ratio",
                                 "Fraction",
                                 "Flags",
                                 "Nested",
                                 "Data",
                                 "Big",
                                 "Real",
                                 "no such key"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScopedPlist plist =
        ScopedPlist::FromMemory(std::string(reinterpret_cast<const char*>(data), size));
    if (!plist) return 0;
    const bool isDictionary = plist_get_node_type(plist.Get()) == PLIST_DICT;
    const ScopedPlistDictionary dictionary(std::move(plist));
    PMX_FUZZ_CHECK(static_cast<bool>(dictionary) == isDictionary);
    if (!dictionary) return 0;
    for (const char* key : kKeys) CheckKey(dictionary, key);
    return 0;
}
