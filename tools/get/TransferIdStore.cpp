/*
 * Keeps one transfer id in a small file whose name is fixed at construction from the hashed
 * request, so a repeated command finds it again. Save writes a temporary file and renames it over
 * the old one, Load reads the first line back, and Forget removes the file.
 */
#include "tools/get/TransferIdStore.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace pmx::tools {

namespace fs = std::filesystem;

// path_ is built from folder_, so folder_ must stay declared before path_ in the class.
TransferIdStore::TransferIdStore(std::string folder, const std::string& request)
    : folder_(std::move(folder)), path_((fs::path(folder_) / (Hash(request) + ".id")).string()) {}

std::string TransferIdStore::Load() const {
    std::ifstream in(path_);
    std::string id;
    std::getline(in, id);
    // A missing or empty file fails getline and yields an empty id.
    return in ? id : std::string();
}

void TransferIdStore::Save(const std::string& transferId) const {
    std::error_code error;
    fs::create_directories(folder_, error);
    const std::string temporary = path_ + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << transferId << '\n';
        // Flushing brings buffered write errors out before the rename replaces the old id.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    fs::rename(temporary, path_, error);
    if (error) throw std::runtime_error("cannot write " + path_ + ": " + error.message());
}

void TransferIdStore::Forget() const {
    std::error_code error;
    fs::remove(path_, error);
}

std::string TransferIdStore::Hash(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // Without the unsigned cast, a negative char would change the hash and so the file name.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace pmx::tools
