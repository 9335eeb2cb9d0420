#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/manifest/InputManifest.h"

namespace pmx {

// The optional `version` element of a package manifest: its id, run path and country policy.
// Immutable after construction; shared read-only between threads.
class PackageVersionManifest : public InputManifest {
public:
    enum class CountryPolicy : uint8_t { None = 0, Whitelist = 1, Blacklist = 2 };

    // Reads the element; ManifestParseException if it breaks a rule.
    explicit PackageVersionManifest(const boost::property_tree::ptree& tree);

    void Read(const boost::property_tree::ptree& tree) override;

    const std::string& Id() const { return id_; }
    const std::string& Run() const { return run_; }
    CountryPolicy Policy() const { return policy_; }
    const std::vector<std::string>& CountryCodes() const { return countryCodes_; }

    // None allows every country; a whitelist only the listed codes (an empty one none); a
    // blacklist every code not listed. Codes compare exactly, case included.
    bool AllowsCountry(const std::string& countryCode) const;

    // "None", "Whitelist", "Blacklist" (exact); empty text gives no policy; anything else throws
    // ManifestParseException.
    static std::optional<CountryPolicy> ToPolicy(const std::string& text);

private:
    std::string id_;
    std::string run_;
    CountryPolicy policy_ = CountryPolicy::None;
    std::vector<std::string> countryCodes_;
};

}  // namespace pmx
