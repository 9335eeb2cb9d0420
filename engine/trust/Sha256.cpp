/*
 * Wraps an OpenSSL digest context that is ready for input from construction on. Update can be
 * called repeatedly, and the pieces count as one run of bytes; Finish returns the hex and readies
 * the context for the next run. OpenSSL failures are thrown as TrustException.
 */
#include "engine/trust/Sha256.h"

#include <openssl/evp.h>

#include "engine/trust/TrustException.h"

namespace pmx {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) { Start(); }

void Sha256::Start() {
    // Also catches a failed allocation in the constructor, which leaves the pointer null.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw TrustException("cannot start a SHA-256 digest");
    }
}

void Sha256::Update(const void* data, std::size_t length) {
    if (EVP_DigestUpdate(context_.get(), data, length) != 1) {
        throw TrustException("cannot compute a SHA-256 digest");
    }
}

std::string Sha256::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
        throw TrustException("cannot compute a SHA-256 digest");
    }
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7", so 32 digest bytes give 64 characters.
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0xF];
    }
    // A finalized context takes no more data until it is initialized again.
    Start();
    return hex;
}

std::string Sha256::Hex(const std::string& bytes) {
    Sha256 digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.Finish();
}

}  // namespace pmx
