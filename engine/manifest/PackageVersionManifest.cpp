/*
 * Reads a version element and answers country queries from it. Read first extracts the fields,
 * then checks the rules that span them, and stores the policy last. AllowsCountry relies on the
 * policy and code list that Read left behind.
 */
#include "engine/manifest/PackageVersionManifest.h"

#include <algorithm>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestException.h"
#include "engine/manifest/ManifestFields.h"
#include "engine/manifest/ManifestParseException.h"

namespace pmx {

PackageVersionManifest::PackageVersionManifest(const boost::property_tree::ptree& tree) {
    // Qualified because virtual dispatch does not reach a derived override during construction.
    PackageVersionManifest::Read(tree);
}

void PackageVersionManifest::Read(const boost::property_tree::ptree& tree) {
    // Stays optional until the end to tell a missing policy from an explicit "None": country codes
    // without a policy are rejected, while codes with "None" are accepted and have no effect.
    std::optional<CountryPolicy> policy;
    try {
        id_ = ManifestFields::Text(tree, "id");
        run_ = ManifestFields::TextOr(tree, "run", "");
        policy = ToPolicy(ManifestFields::TextOr(tree, "policy", ""));
        // Cleared so that a second Read does not append to the old codes; without a countryCodes
        // element the list stays empty.
        countryCodes_.clear();
        if (const auto* codes = ManifestFields::Find(tree, "countryCodes")) {
            for (const auto& [name, code] : *codes) {
                if (name != "countryCode") throw ManifestParseException();
                countryCodes_.push_back(code.data());
            }
        }
    } catch (const ManifestException&) {
        throw ManifestParseException();
    }
    if (id_.empty()) throw ManifestParseException();
    if (!countryCodes_.empty()) {
        if (!policy) throw ManifestParseException();
        for (const auto& code : countryCodes_) {
            // Counts bytes and checks length only: "DE" passes, "DEU" and an empty code do not.
            if (code.size() != 2) throw ManifestParseException();
        }
    }
    policy_ = policy.value_or(CountryPolicy::None);
}

bool PackageVersionManifest::AllowsCountry(const std::string& countryCode) const {
    // An exact search, so "de" does not match a listed "DE".
    const bool listed =
        std::find(countryCodes_.begin(), countryCodes_.end(), countryCode) != countryCodes_.end();
    switch (policy_) {
        case CountryPolicy::Whitelist:
            return listed;
        case CountryPolicy::Blacklist:
            return !listed;
        case CountryPolicy::None:
            break;
    }
    return true;
}

std::optional<PackageVersionManifest::CountryPolicy> PackageVersionManifest::ToPolicy(
    const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (text == "None") return CountryPolicy::None;
    if (text == "Whitelist") return CountryPolicy::Whitelist;
    if (text == "Blacklist") return CountryPolicy::Blacklist;
    throw ManifestParseException();
}

}  // namespace pmx
