#pragma once

#include <string>

namespace pmx::tools {

// Remembers the engine's transfer id of one request (partner, package, version, mode and the
// absolute destination), so that the same command run again restores the suspended transfer
// instead of starting another. One small file per request under `folder`, named by a hash of
// the request. Not thread-safe for one request.
class TransferIdStore {
public:
    TransferIdStore(std::string folder, const std::string& request);

    // The stored id, or empty.
    std::string Load() const;
    // Throws std::runtime_error when the id cannot be written.
    void Save(const std::string& transferId) const;
    void Forget() const;

    // The stable 64-bit FNV-1a hash of `text`, in 16 hexadecimal digits.
    static std::string Hash(const std::string& text);

private:
    const std::string folder_;
    const std::string path_;
};

}  // namespace pmx::tools
