#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ScopedPlist.h"

namespace pmx {

// Owner of one property-list dictionary with typed getters. The getters never throw: a key
// that is missing or holds a value of another type gives the default (or null), and so does a
// string that is not valid UTF-8, whatever the list's own encoding claimed. Nodes returned by
// the getters are borrowed: they live as long as this dictionary. Thread-safety as ScopedPlist.
class ScopedPlistDictionary {
public:
    // No dictionary: every getter gives its default.
    ScopedPlistDictionary() = default;
    // Takes over `plist`; holds null (and frees it) unless it is a dictionary.
    explicit ScopedPlistDictionary(ScopedPlist plist);

    // The dictionary at the root of an XML or binary property list file; null when the file
    // cannot be read (ScopedPlist::FromFile) or its root is not a dictionary.
    static ScopedPlistDictionary FromFile(const std::string& path);

    explicit operator bool() const { return static_cast<bool>(plist_); }
    plist_t Get() const { return plist_.Get(); }

    // The value of `key` when it has the type asked for, else null.
    plist_t GetStringNode(const std::string& key) const;
    plist_t GetArray(const std::string& key) const;
    plist_t GetDictionary(const std::string& key) const;

    // The value as a 32-bit integer when it is an integer in range, or a real with an integral
    // value in range; else `defaultValue`.
    int32_t GetInt(const std::string& key, int32_t defaultValue) const;
    // The UTF-8 text of a string value; `defaultValue` when missing, not a string, or not
    // valid UTF-8.
    std::string GetString(const std::string& key, const std::string& defaultValue) const;
    // The valid UTF-8 strings of an array value, in order; other items are skipped. Empty when
    // the key is missing or not an array.
    std::vector<std::string> GetStrings(const std::string& key) const;

private:
    plist_t GetNode(const std::string& key, plist_type type) const;

    ScopedPlist plist_;
};

}  // namespace pmx
