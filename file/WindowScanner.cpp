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

// One stretch of a scan: the windows starting in [position, lastStart], a buffer holding the
// current window and the bytes read after it, and the CRC-32 of the current window.
class WindowScanner::Pass {
public:
    Pass(const WindowScanner& scanner, std::vector<uint8_t>& buffer, int descriptor,
         uint64_t fileSize, uint64_t begin, uint64_t end)
        : scanner_(scanner),
          window_(scanner.window_),
          descriptor_(descriptor),
          fileSize_(fileSize),
          position_(begin),
          // The caller makes sure a window fits in the file and begin < end.
          lastStart_(std::min(end, fileSize - window_ + 1) - 1),
          crc_(window_),
          buffer_(buffer) {
        buffer_.resize(static_cast<std::size_t>(window_ + kReadAhead));
        done_ = position_ > lastStart_;
    }

    bool Done() const { return done_; }
    // Makes the current window and the byte after it (if any) available. False when a read
    // fails.
    bool Prepare() {
        if (done_) return true;
        const bool last = position_ + window_ >= fileSize_;
        if (!Hold(position_, last ? window_ : window_ + 1)) return false;
        if (restart_) crc_.Start(At(position_));
        restart_ = false;
        return true;
    }
    // Slides the window may take without testing, before a refill or the range's end.
    uint64_t Slidable() const {
        if (done_ || start_ + held_ < position_ + window_ + 1) return 0;
        // The last window whose next byte is held.
        const uint64_t limit = std::min(lastStart_, start_ + held_ - window_ - 1);
        return limit > position_ ? limit - position_ : 0;
    }
    const uint8_t* Here() const { return At(position_); }
    RollingCrc32& Crc() { return crc_; }
    void Slid(uint64_t count) { position_ += count; }
    // Tests the current window, then moves past it if the caller took it, else one byte on.
    void Offer(const Candidate& candidate) {
        if (done_) return;
        const uint32_t crc = crc_.Crc();
        if (scanner_.MayBeWanted(crc) && scanner_.IsWanted(crc) &&
            candidate(position_, Here(), crc)) {
            position_ += window_;
            restart_ = true;
        } else if (position_ < lastStart_) {
            const uint8_t* bytes = Here();
            crc_.Roll(bytes[0], bytes[window_]);
            ++position_;
            return;
        } else {
            position_ = lastStart_ + 1;
        }
        done_ = position_ > lastStart_;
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
    const uint64_t window_;
    const int descriptor_;
    const uint64_t fileSize_;
    uint64_t position_;
    const uint64_t lastStart_;
    bool restart_ = true;
    bool done_ = false;
    RollingCrc32 crc_;
    std::vector<uint8_t>& buffer_;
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
                         const Candidate& candidate) {
    if (wanted_.empty() || fileSize < window_ || begin >= end) return true;
    end = std::min(end, fileSize - window_ + 1);
    if (begin >= end) return true;
    // Two halves side by side; windows of one may overlap the other's, which is harmless: the
    // bytes are only read.
    const uint64_t middle = begin + (end - begin) / 2;
    Pass first(*this, buffers_[0], descriptor, fileSize, begin, std::max(middle, begin + 1));
    Pass second(*this, buffers_[1], descriptor, fileSize, std::max(middle, begin + 1), end);
    const auto mayBeWanted = [this](uint32_t crc) { return MayBeWanted(crc); };
    while (!first.Done() || !second.Done()) {
        if (!first.Prepare() || !second.Prepare()) return false;
        if (!first.Done() && !second.Done()) {
            const uint64_t count = std::min(first.Slidable(), second.Slidable());
            const uint64_t slid = RollingCrc32::SlideBoth(first.Crc(), first.Here(), second.Crc(),
                                                          second.Here(), count, mayBeWanted);
            first.Slid(slid);
            second.Slid(slid);
        } else {
            Pass& alone = first.Done() ? second : first;
            alone.Slid(alone.Crc().Slide(alone.Here(), alone.Slidable(), mayBeWanted));
        }
        first.Offer(candidate);
        second.Offer(candidate);
    }
    return true;
}

}  // namespace pmx::file
