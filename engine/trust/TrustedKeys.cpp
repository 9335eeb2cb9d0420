/*
 * Builds the list of accepted public keys from text and checks signatures against it. Parse splits
 * the text and FromTexts decodes the pieces, passing them to Add, which stores text form and key
 * as pairs without duplicates. Lookup and verification scan those pairs in the order added.
 */
#include "engine/trust/TrustedKeys.h"

#include "engine/trust/TrustException.h"

namespace pmx {
namespace {

constexpr char kSeparators[] = " \t\r\n,";

}  // namespace

TrustedKeys TrustedKeys::Parse(const std::string& list) {
    std::vector<std::string> texts;
    std::size_t begin = list.find_first_not_of(kSeparators);
    while (begin != std::string::npos) {
        const std::size_t end = list.find_first_of(kSeparators, begin);
        // For the last key end may be npos; substr then clamps the count to the rest of the
        // string, and the search below returns npos and ends the loop.
        texts.push_back(list.substr(begin, end - begin));
        begin = list.find_first_not_of(kSeparators, end);
    }
    return FromTexts(texts);
}

TrustedKeys TrustedKeys::FromTexts(const std::vector<std::string>& texts) {
    TrustedKeys keys;
    for (const std::string& text : texts) {
        try {
            keys.Add(SignerKey::FromPublicText(text));
        } catch (const TrustException& e) {
            throw TrustException("trusted key '" + text + "' is malformed: " + e.what());
        }
    }
    return keys;
}

void TrustedKeys::Add(const SignerKey& key) {
    const std::string text = key.PublicText();
    if (Find(text)) return;
    // Rebuilding the key from its public text leaves a private half behind.
    keys_.emplace_back(text, SignerKey::FromPublicText(text));
}

const SignerKey* TrustedKeys::Find(const std::string& publicText) const {
    for (const auto& [text, key] : keys_) {
        // The pointer refers into keys_, so a later Add that grows the vector can invalidate it.
        if (text == publicText) return &key;
    }
    return nullptr;
}

bool TrustedKeys::AnyVerifies(const std::string& data, const std::string& signature) const {
    for (const auto& entry : keys_) {
        if (entry.second.Verify(data, signature)) return true;
    }
    return false;
}

std::vector<std::string> TrustedKeys::Texts() const {
    std::vector<std::string> texts;
    for (const auto& entry : keys_) texts.push_back(entry.first);
    return texts;
}

}  // namespace pmx
