#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace pmx {

// SHA-256 as lower-case hex, fed in pieces (a chunk as it is read) or at once. Not thread-safe;
// move-only.
class Sha256 {
public:
    Sha256();

    void Update(const void* data, std::size_t length);
    // The digest of everything fed since construction or the last Finish, which starts anew.
    std::string Finish();

    static std::string Hex(const std::string& bytes);

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    void Start();

    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

}  // namespace pmx
