#include "file/WindowScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "file/RollingCrc32.h"

namespace pmx::file {
namespace {

// Bytes read at a time beyond the window being looked at.
constexpr uint64_t kReadAhead = uint64_t{4} << 20;

}  // namespace

// One scan: a buffer that holds the current window and the bytes read after it.
class WindowScanner::Pass {
public:
    Pass(const WindowScanner& scanner, int descriptor, uint64_t fileSize)
        : scanner_(scanner),
          descriptor_(descriptor),
          fileSize_(fileSize),
          crc_(scanner.window_),
          buffer_(static_cast<std::size_t>(scanner.window_ + kReadAhead)) {}

    bool Run(uint64_t begin, uint64_t end, const Candidate& candidate) {
        const uint64_t window = scanner_.window_;
        if (fileSize_ < window || begin >= end) return true;
        const uint64_t lastStart = std::min(end, fileSize_ - window + 1) - 1;
        uint64_t position = begin;
        bool restart = true;
        while (position <= lastStart) {
            if (restart) {
                if (!Hold(position, window)) return false;
                crc_.Start(At(position));
                restart = false;
            }
            // Slide through what the buffer holds, up to the last window that starts in range.
            const uint64_t slideEnd = std::min(lastStart, start_ + held_ - window - 1);
            const uint8_t* first = At(position);
            const uint8_t* stop = crc_.SlideUntil(
                first, At(slideEnd), [this](uint32_t crc) { return scanner_.MayBeWanted(crc); });
            position += static_cast<uint64_t>(stop - first);
            const uint32_t crc = crc_.Crc();
            if (scanner_.MayBeWanted(crc) && scanner_.IsWanted(crc) &&
                candidate(position, At(position), crc)) {
                position += window;
                restart = true;
                continue;
            }
            if (position == lastStart) break;
            if (!Hold(position, window + 1)) return false;
            const uint8_t* bytes = At(position);
            crc_.Roll(bytes[0], bytes[window]);
            ++position;
        }
        return true;
    }

private:
    const uint8_t* At(uint64_t offset) const { return buffer_.data() + (offset - start_); }

    // Makes the buffer hold [offset, offset + length), moving what it keeps to its front and
    // reading on.
    bool Hold(uint64_t offset, uint64_t length) {
        if (offset >= start_ && offset + length <= start_ + held_) return true;
        if (offset >= start_ && offset < start_ + held_) {
            const uint64_t keep = start_ + held_ - offset;
            std::memmove(buffer_.data(), At(offset), static_cast<std::size_t>(keep));
            held_ = keep;
        } else {
            held_ = 0;
        }
        start_ = offset;
        const uint64_t want = std::min<uint64_t>(buffer_.size(), fileSize_ - offset);
        while (held_ < want) {
            const ssize_t got =
                ::pread(descriptor_, buffer_.data() + held_, static_cast<std::size_t>(want - held_),
                        static_cast<off_t>(start_ + held_));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) {
                errno = ENODATA;
                return false;
            }
            held_ += static_cast<uint64_t>(got);
        }
        return held_ >= length;
    }

    const WindowScanner& scanner_;
    const int descriptor_;
    const uint64_t fileSize_;
    RollingCrc32 crc_;
    std::vector<uint8_t> buffer_;
    // The file offset of buffer_[0], and how many bytes from there the buffer holds.
    uint64_t start_ = 0;
    uint64_t held_ = 0;
};

WindowScanner::WindowScanner(uint64_t window, std::vector<uint32_t> wantedCrcs)
    : window_(window), wanted_(std::move(wantedCrcs)), filter_((uint64_t{1} << 24) / 64) {
    std::sort(wanted_.begin(), wanted_.end());
    wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
    for (const uint32_t crc : wanted_) {
        const uint32_t bucket = crc >> 8;
        filter_[bucket >> 6] |= uint64_t{1} << (bucket & 63);
    }
}

bool WindowScanner::IsWanted(uint32_t crc) const {
    return std::binary_search(wanted_.begin(), wanted_.end(), crc);
}

bool WindowScanner::Scan(int descriptor, uint64_t begin, uint64_t end, uint64_t fileSize,
                         const Candidate& candidate) const {
    if (wanted_.empty()) return true;
    Pass pass(*this, descriptor, fileSize);
    return pass.Run(begin, end, candidate);
}

}  // namespace pmx::file
