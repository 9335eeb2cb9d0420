#include "file/SharedFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "file/FileSizeMonitor.h"
#include "file/MemoryMappedData.h"
#include "file/OperationContext.h"
#include "file/SequentialWriteCache.h"
#include "file/UnknownException.h"

namespace pmx::file {

namespace {

// Chunks reach the file in pieces of this size. One write of a whole chunk makes the page cache
// take a large folio per write, which comes from memory the system has not touched lately: on a
// virtual machine that returns free memory to its host, a 1 GiB download then spent four times
// the system time of 64 KiB writes (1.3 s against 0.3 s measured), and the extra calls cost
// nothing that shows.
constexpr uint64_t kWritePiece = 64 * 1024;

}  // namespace

SharedFile::SharedFile(uint64_t lower, uint64_t upper, std::shared_ptr<OperationContext> context)
    : ByteWindow(lower, upper),
      context_(std::move(context)),
      monitor_(std::make_shared<FileSizeMonitor>()) {}

SharedFile::~SharedFile() = default;

std::size_t SharedFile::ReadBlock(uint64_t offset, void* data, std::size_t length) {
    ReadBuffer piece;
    std::size_t done = 0;
    while (done < length) {
        const std::size_t got = Read(offset + done, piece, length - done);
        if (got == 0) break;
        std::memcpy(static_cast<uint8_t*>(data) + done, piece.data(), got);
        done += got;
    }
    return done;
}

void SharedFile::WriteAll(uint64_t offset, const void* data, uint64_t length) {
    uint64_t written = 0;
    while (written < length) {
        const auto piece =
            static_cast<std::size_t>(std::min<uint64_t>(length - written, kWritePiece));
        const std::size_t count =
            Write(offset + written, static_cast<const uint8_t*>(data) + written, piece);
        if (count == 0) throw UnknownException();
        written += count;
    }
    StartWriteBack(offset, length);
}

void SharedFile::StartWriteBack(uint64_t, uint64_t) {}

std::shared_ptr<MemoryMappedData> SharedFile::CreateMemoryMap() {
    return CreateMemoryMap(GetLowerBound(), GetUpperBound());
}

std::shared_ptr<SharedFile> SharedFile::Clone() { return Clone(GetLowerBound(), GetUpperBound()); }

std::shared_ptr<MemoryMappedData> SharedFile::CreateSequentialWriteCache(uint64_t lower,
                                                                         uint64_t upper,
                                                                         uint64_t waitSeconds) {
    CheckRange(lower, upper);
    monitor_->UpdateProjectedFileSize(Size());
    return std::make_shared<SequentialWriteCache>(Clone(lower, upper), monitor_, lower, upper,
                                                  waitSeconds);
}

}  // namespace pmx::file
