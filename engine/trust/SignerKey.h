#pragma once

#include <memory>
#include <string>

struct evp_pkey_st;

namespace pmx {

// An Ed25519 key of a signer (of bundles and of release documents): a key pair that signs (made
// by Generate or read from its private key file) or a public key that only verifies (a trusted
// setting). The public key's text form is the Base64 of its 32 raw bytes. Failures are
// TrustException. Immutable after construction; safe to share between threads.
class SignerKey {
public:
    static SignerKey Generate();
    // Exactly 44 Base64 characters holding 32 bytes; anything else is malformed.
    static SignerKey FromPublicText(const std::string& text);
    // A PKCS#8 PEM file as WritePrivate writes it.
    static SignerKey ReadPrivate(const std::string& path);

    // Creates `path` (never replaces a file) readable by its owner only.
    void WritePrivate(const std::string& path) const;
    std::string PublicText() const;
    bool HasPrivate() const { return hasPrivate_; }

    // The 64-byte signature of `data`; needs the private key.
    std::string Sign(const std::string& data) const;
    bool Verify(const std::string& data, const std::string& signature) const;

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    SignerKey(evp_pkey_st* key, bool hasPrivate);

    std::shared_ptr<evp_pkey_st> key_;
    bool hasPrivate_;
};

}  // namespace pmx
