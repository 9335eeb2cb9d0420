/*
 * Converts bytes to Base64 and back with OpenSSL's block functions, adding the length and alphabet
 * checks that those functions leave to the caller.
 */
#include "engine/trust/Base64.h"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>

namespace pmx {
namespace {

bool IsBase64Character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

}  // namespace

std::string Base64::Encode(const std::string& bytes) {
    // The extra byte is for the NUL that EVP_EncodeBlock writes after the text: 32 bytes give 4 *
    // 11 + 1 = 45, cut back to 44 below.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::string> Base64::Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // EVP_DecodeBlock would skip surrounding blanks and count padding as zero bytes.
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    // For empty text the search gives npos and the unsigned arithmetic wraps round to a padding of
    // 0.
    if (text.empty()) return std::string();
    if (padding > 2 || !std::all_of(text.begin(), text.end() - padding, IsBase64Character)) {
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0 || static_cast<std::size_t>(length) != bytes.size()) return std::nullopt;
    // Each '=' was decoded as a zero byte: 44 characters with one '=' give 33 bytes, of which 32
    // are kept.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace pmx
