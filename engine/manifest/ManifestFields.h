#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace pmx {

// Strict field access for the manifest readers. A field is a child of the element with that exact
// name (attributes were mapped to trailing children, so a child element wins over an attribute);
// names are never split into paths. Required fields that are missing raise
// ManifestParseException. Reentrant.
class ManifestFields {
public:
    // The child named `key`, or null.
    static const boost::property_tree::ptree* Find(const boost::property_tree::ptree& tree,
                                                   const std::string& key);
    // The child named `key`; ManifestParseException if there is none.
    static const boost::property_tree::ptree& Child(const boost::property_tree::ptree& tree,
                                                    const std::string& key);
    // The text of the child named `key`; ManifestParseException if there is none.
    static const std::string& Text(const boost::property_tree::ptree& tree, const std::string& key);
    // The text of the child named `key`, or `fallback` if there is none.
    static std::string TextOr(const boost::property_tree::ptree& tree, const std::string& key,
                              const std::string& fallback);
    // The required child `key` as an unsigned 64-bit decimal; ManifestParseException if it is
    // missing or does not convert (see ParseUnsigned).
    static uint64_t Unsigned(const boost::property_tree::ptree& tree, const std::string& key);

    // Decimal digits with optional surrounding white space; no sign, nothing else, and a value
    // that fits in 64 bits.
    static std::optional<uint64_t> ParseUnsigned(const std::string& text);
    // "true"/"false" or "1"/"0", optionally surrounded by white space; nothing else converts.
    static std::optional<bool> ParseBoolean(const std::string& text);
};

}  // namespace pmx
