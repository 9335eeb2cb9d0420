/*
 * Provides the bodies the test server sends: a string in memory, an open file, or a computed byte
 * pattern. The factories at the end build the private classes and hand them out as shared pointers
 * to const. Each read names its own offset and changes no object state, so several responses can
 * be at different positions in the same body.
 */
#include "tests/support/http/HttpContent.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pmx::test {

namespace {

class StringContent : public HttpContent {
public:
    explicit StringContent(std::string body) : body_(std::move(body)) {}
    uint64_t Size() const override { return body_.size(); }
    void Read(uint64_t offset, char* out, std::size_t length) const override {
        std::memcpy(out, body_.data() + offset, length);
    }

private:
    const std::string body_;
};

class FileContent : public HttpContent {
public:
    explicit FileContent(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
            // The destructor does not run when a constructor throws, so a descriptor that was
            // opened has to be closed here.
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("cannot serve " + path.string());
        }
        size_ = static_cast<uint64_t>(info.st_size);
    }
    ~FileContent() override { ::close(fd_); }
    uint64_t Size() const override { return size_; }
    void Read(uint64_t offset, char* out, std::size_t length) const override {
        std::size_t done = 0;
        while (done < length) {
            // pread leaves the shared file position alone and may return fewer bytes than asked,
            // so the loop continues from what has arrived.
            const ssize_t n =
                ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A file that shrank underneath the server yields zeros rather than stale memory.
        std::memset(out + done, 0, length - done);
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

class PatternContent : public HttpContent {
public:
    explicit PatternContent(uint64_t size) : size_(size) {
        // One period of the pattern plus room for the largest copy the server makes at once.
        block_.resize(kPeriod + kMaxCopy);
        for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>(i % kPeriod);
    }
    uint64_t Size() const override { return size_; }
    void Read(uint64_t offset, char* out, std::size_t length) const override {
        while (length > 0) {
            const std::size_t n = length < kMaxCopy ? length : kMaxCopy;
            // The start is at most 250, so a copy of up to kMaxCopy bytes stays inside block_.
            // Offset 500 starts at 249 and gives 249, 250, 0, 1.
            std::memcpy(out, block_.data() + offset % kPeriod, n);
            out += n;
            offset += n;
            length -= n;
        }
    }

private:
    static constexpr std::size_t kPeriod = 251;
    static constexpr std::size_t kMaxCopy = 1 << 20;
    const uint64_t size_;
    std::vector<char> block_;
};

}  // namespace

std::shared_ptr<const HttpContent> HttpContent::FromString(std::string body) {
    return std::make_shared<StringContent>(std::move(body));
}

std::shared_ptr<const HttpContent> HttpContent::FromFile(const std::filesystem::path& path) {
    return std::make_shared<FileContent>(path);
}

std::shared_ptr<const HttpContent> HttpContent::FromPattern(uint64_t size) {
    return std::make_shared<PatternContent>(size);
}

std::string HttpContent::PatternBytes(uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    // Computed byte by byte from PatternByte, independently of the block that PatternContent
    // copies from.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(PatternByte(offset + i));
    return bytes;
}

}  // namespace pmx::test
