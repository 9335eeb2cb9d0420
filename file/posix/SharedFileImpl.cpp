#include "file/posix/SharedFileImpl.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/Filesystem.h"
#include "file/InvalidMapException.h"
#include "file/NotFoundException.h"
#include "file/OutOfBoundsException.h"
#include "file/posix/Error.h"
#include "file/posix/MemoryMappedDataImpl.h"
#include "platform/Path.h"

namespace pmx::file::posix {

namespace {

constexpr uint64_t kLargestOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

SharedFileImpl::SharedFileImpl(Filesystem& filesystem, const std::string& root,
                               const std::string& relativePath, OpenType type,
                               std::shared_ptr<OperationContext> context, uint64_t lower,
                               uint64_t upper)
    : SharedFile(lower, upper, std::move(context)) {
    if (lower > upper) throw OutOfBoundsException();
    if (!filesystem.Exists(root)) throw NotFoundException();
    path_ = Path::Join(root, relativePath);
    if (type != OpenType::OpenExisting) filesystem.AddDirectories(Path::Parent(path_));
    Open(type);
    try {
        sizeClaim_ = FindSizeClaim();
    } catch (...) {
        close(descriptor_);
        throw;
    }
}

SharedFileImpl::SharedFileImpl(const std::string& path, std::shared_ptr<OperationContext> context,
                               std::shared_ptr<SizeClaim> sizeClaim, uint64_t lower, uint64_t upper)
    : SharedFile(lower, upper, std::move(context)), path_(path), sizeClaim_(std::move(sizeClaim)) {
    if (lower > upper) throw OutOfBoundsException();
    Open(OpenType::OpenExisting);
}

void SharedFileImpl::Open(OpenType type) {
    SystemOffset(GetLowerBound());  // a window nothing of which can be addressed is refused
    int flags = O_RDWR | O_CLOEXEC;
    if (type == OpenType::OpenOrCreate) flags |= O_CREAT;
    if (type == OpenType::CreateNew) flags |= O_CREAT | O_EXCL;
    do {
        descriptor_ = open(path_.c_str(), flags, 0644);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) Error::ThrowLastError();
}

std::shared_ptr<SharedFileImpl::SizeClaim> SharedFileImpl::FindSizeClaim() {
    if (!GetContext()) return std::make_shared<SizeClaim>(false);
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) Error::ThrowLastError();
    return GetContext()->GetSizeClaim(static_cast<uint64_t>(status.st_dev),
                                      static_cast<uint64_t>(status.st_ino));
}

SharedFileImpl::~SharedFileImpl() {
    if (descriptor_ >= 0) close(descriptor_);
}

off_t SharedFileImpl::SystemOffset(uint64_t offset) {
    if (offset >= kLargestOffset) {
        throw std::domain_error("SharedFileImpl: offset not representable as off_t");
    }
    return static_cast<off_t>(offset);
}

std::size_t SharedFileImpl::Read(uint64_t offset, ReadBuffer& buffer, std::size_t length) {
    if (length == 0) return 0;
    const std::size_t n = std::min(length, kReadSize);
    CheckRange(offset, offset + n - 1);
    const off_t at = SystemOffset(offset);
    ssize_t count;
    do {
        count = pread(descriptor_, buffer.data(), n, at);
    } while (count < 0 && errno == EINTR);
    if (count < 0) Error::ThrowLastError();
    return static_cast<std::size_t>(count);
}

std::size_t SharedFileImpl::ReadBlock(uint64_t offset, void* data, std::size_t length) {
    if (length == 0) return 0;
    CheckRange(offset, offset + length - 1);
    std::size_t done = 0;
    while (done < length) {
        const off_t at = SystemOffset(offset + done);
        ssize_t count;
        do {
            count = pread(descriptor_, static_cast<uint8_t*>(data) + done, length - done, at);
        } while (count < 0 && errno == EINTR);
        if (count < 0) Error::ThrowLastError();
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::size_t SharedFileImpl::Write(uint64_t offset, const void* data, std::size_t length) {
    if (length == 0) return 0;
    CheckRange(offset, offset + length - 1);
    const off_t at = SystemOffset(offset);
    ssize_t count;
    do {
        count = pwrite(descriptor_, data, length, at);
    } while (count < 0 && errno == EINTR);
    if (count < 0) Error::ThrowLastError();
    return static_cast<std::size_t>(count);
}

uint64_t SharedFileImpl::Size() {
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) Error::ThrowLastError();
    return static_cast<uint64_t>(status.st_size);
}

void SharedFileImpl::Reserve(uint64_t size) {
    if (size > kLargestOffset) throw std::bad_alloc();  // no such length on this system
    const auto length = static_cast<off_t>(size);
    int error = 0;
    do {
        error = fallocate(descriptor_, 0, 0, length) == 0 ? 0 : errno;
    } while (error == EINTR);
    // Only a volume that cannot reserve space by itself gets it written out (posix_fallocate
    // writes zeros there); every other refusal is reported.
    if (error == EOPNOTSUPP) {
        do {
            error = posix_fallocate(descriptor_, 0, length);
        } while (error == EINTR);
    }
    if (error == 0) return;
    // A sparse file of this length would only fail later, as bus errors on its mapped pages;
    // undo whatever part was reserved (as far as possible) and report the failure now.
    [[maybe_unused]] const int undone = ftruncate(descriptor_, 0);
    Error::ThrowError(error);
}

bool SharedFileImpl::Allocate(uint64_t size) {
    // One handle at a time gives the file its size; a second one finds it taken, as it would
    // find the length a moment later. The claim is not a lock: nobody waits behind a slow
    // reservation.
    if (sizeClaim_->exchange(true)) return false;
    struct Release {
        SizeClaim& claim;
        ~Release() { claim = false; }
    } release{*sizeClaim_};
    if (Size() != 0) return false;
    if (size == 0) return true;
    CheckBounds(0, size - 1);
    Reserve(size);
    if (ftruncate(descriptor_, static_cast<off_t>(size)) != 0) Error::ThrowLastError();
    return true;
}

bool SharedFileImpl::ChangeExecuteBits(bool allow) {
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) return false;
    const mode_t mode = allow ? (status.st_mode | 0111) : (status.st_mode & ~mode_t{0111});
    return fchmod(descriptor_, mode & 07777) == 0;
}

bool SharedFileImpl::AllowExecute() { return ChangeExecuteBits(true); }

bool SharedFileImpl::DenyExecute() { return ChangeExecuteBits(false); }

std::shared_ptr<MemoryMappedData> SharedFileImpl::CreateMemoryMap(uint64_t lower, uint64_t upper) {
    CheckRange(lower, upper);
    // Only bytes that exist on disk can be mapped; touching others would raise bus errors.
    if (upper >= Size()) throw InvalidMapException();
    return std::make_shared<MemoryMappedDataImpl>(descriptor_, lower, upper);
}

std::shared_ptr<SharedFile> SharedFileImpl::Clone(uint64_t lower, uint64_t upper) {
    return std::shared_ptr<SharedFile>(
        new SharedFileImpl(path_, GetContext(), sizeClaim_, lower, upper));
}

void SharedFileImpl::Flush() {
    if (fsync(descriptor_) != 0) Error::ThrowLastError();
}

}  // namespace pmx::file::posix
