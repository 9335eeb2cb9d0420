#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/trust/SignerKey.h"

namespace pmx {

// The public keys whose signatures are accepted. More than one lets a publisher rotate keys:
// documents signed with the old key or the new one both pass while both are listed. A plain
// value; safe to share between threads once built.
class TrustedKeys {
public:
    TrustedKeys() = default;

    // Public keys in their text form (SignerKey::PublicText), separated by whitespace or commas;
    // an empty list gives no keys. A malformed key throws TrustException naming it.
    static TrustedKeys Parse(const std::string& list);
    // The same from keys given one by one.
    static TrustedKeys FromTexts(const std::vector<std::string>& texts);

    // Adds `key`'s public half; a key already listed is not added twice.
    void Add(const SignerKey& key);
    bool Empty() const { return keys_.empty(); }
    std::size_t Size() const { return keys_.size(); }
    // The trusted key with this text form, or null.
    const SignerKey* Find(const std::string& publicText) const;
    // Whether one of the keys made `signature` of `data`: for signatures that do not name their
    // key.
    bool AnyVerifies(const std::string& data, const std::string& signature) const;
    // The keys' text forms, in the order they were added.
    std::vector<std::string> Texts() const;

private:
    std::vector<std::pair<std::string, SignerKey>> keys_;
};

}  // namespace pmx
