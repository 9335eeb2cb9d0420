/*
 * Holds an Ed25519 key and uses it to sign and verify. A key is generated, read from a PEM file or
 * built from its public text; only the last kind lacks the private half, which Sign and
 * WritePrivate insist on. Failures are thrown as TrustException, except that Verify answers false.
 */
#include "engine/trust/SignerKey.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include "engine/trust/Base64.h"
#include "engine/trust/TrustException.h"

namespace pmx {
namespace {

constexpr std::size_t kRawKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
// The padded Base64 length of 32 bytes: eleven groups of four characters.
constexpr std::size_t kPublicTextLength = 44;

// One deleter with an overload for each OpenSSL context type, so Owned works for both.
struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
template <typename T>
using Owned = std::unique_ptr<T, CtxFree>;

[[noreturn]] void Fail(const std::string& message) { throw TrustException(message); }

}  // namespace

void SignerKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

// Takes ownership of `key`. `hasPrivate` is the caller's word and is not checked here.
SignerKey::SignerKey(evp_pkey_st* key, bool hasPrivate)
    : key_(key, Free()), hasPrivate_(hasPrivate) {}

SignerKey SignerKey::Generate() {
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    // Must start as null, which tells EVP_PKEY_keygen to allocate the key.
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        Fail("cannot generate an Ed25519 key");
    }
    return SignerKey(key, true);
}

SignerKey SignerKey::FromPublicText(const std::string& text) {
    const std::optional<std::string> raw = Base64::Decode(text);
    // Both lengths are needed: 44 characters decode to 33 bytes without padding and to 31 with two
    // '='.
    if (text.size() != kPublicTextLength || !raw || raw->size() != kRawKeyBytes) {
        Fail("signer public key is not 44 Base64 characters");
    }
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(raw->data()),
                                                raw->size());
    if (!key) Fail("signer public key is not an Ed25519 key");
    return SignerKey(key, false);
}

SignerKey SignerKey::ReadPrivate(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) Fail("cannot read the private key file " + path + ": " + std::strerror(errno));
    // With neither a callback nor a passphrase given, OpenSSL falls back to its own terminal
    // prompt if the file is encrypted.
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!key) Fail("no private key in " + path);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        // No SignerKey owns the key yet, so it has to be freed by hand before throwing.
        EVP_PKEY_free(key);
        Fail("the key in " + path + " is not an Ed25519 key");
    }
    return SignerKey(key, true);
}

void SignerKey::WritePrivate(const std::string& path) const {
    if (!hasPrivate_) Fail("no private key to write");
    // O_EXCL makes an existing file an error, so no earlier key is overwritten. The mode is set at
    // creation, so the file is at no moment readable by other users.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) Fail("cannot create " + path + ": " + std::strerror(errno));
    FILE* file = ::fdopen(descriptor, "w");
    if (!file) {
        ::close(descriptor);
        ::unlink(path.c_str());
        Fail("cannot write " + path);
    }
    // No cipher is passed, so the PEM is written unencrypted and the file mode is its protection.
    const bool written =
        PEM_write_PrivateKey(file, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose comes first in the condition, so the file is closed even when writing failed. Its
    // result counts because buffered data may reach the disk only then. A partial file is removed,
    // which also lets a retry get past O_EXCL.
    if (std::fclose(file) != 0 || !written) {
        ::unlink(path.c_str());
        Fail("cannot write " + path);
    }
}

// Works for both kinds of key, and FromPublicText accepts the result.
std::string SignerKey::PublicText() const {
    unsigned char raw[kRawKeyBytes];
    std::size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1 || length != kRawKeyBytes) {
        Fail("cannot read the public key");
    }
    return Base64::Encode(std::string(reinterpret_cast<const char*>(raw), kRawKeyBytes));
}

std::string SignerKey::Sign(const std::string& data) const {
    if (!hasPrivate_) Fail("signing needs the private key");
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    std::string signature(kSignatureBytes, '\0');
    std::size_t length = signature.size();
    // The digest argument is null because Ed25519 does its own hashing. It also needs the whole
    // message in one call, hence no separate update step.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        length != kSignatureBytes) {
        Fail("cannot sign");
    }
    return signature;
}

bool SignerKey::Verify(const std::string& data, const std::string& signature) const {
    // A signature of the wrong length is simply not valid, so CheckSignatures can go on to the
    // next entry.
    if (signature.size() != kSignatureBytes) return false;
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    // Compared with 1 because OpenSSL reports a mismatch as 0 and other errors possibly as
    // negative values, which would count as true.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

}  // namespace pmx
