#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace pmx::test {

// A body the test server can serve, whole or by byte range. Immutable, so one object may be
// served to many connections at once from the server thread.
class HttpContent {
public:
    virtual ~HttpContent() = default;

    virtual uint64_t Size() const = 0;
    // Copies `length` bytes starting at `offset`; offset + length <= Size().
    virtual void Read(uint64_t offset, char* out, std::size_t length) const = 0;

    static std::shared_ptr<const HttpContent> FromString(std::string body);
    // Serves the file as it is at each read; its size is taken once, here. Throws
    // std::runtime_error when the file cannot be opened.
    static std::shared_ptr<const HttpContent> FromFile(const std::filesystem::path& path);
    // `size` bytes of a fixed pattern (PatternByte), produced on the fly: large bodies cost no
    // memory.
    static std::shared_ptr<const HttpContent> FromPattern(uint64_t size);

    // The byte at `offset` of every pattern body.
    static unsigned char PatternByte(uint64_t offset) {
        return static_cast<unsigned char>(offset % 251);
    }
    // The bytes offset .. offset + length - 1 of every pattern body.
    static std::string PatternBytes(uint64_t offset, std::size_t length);
};

}  // namespace pmx::test
