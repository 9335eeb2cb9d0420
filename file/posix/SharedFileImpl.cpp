#include "file/posix/SharedFileImpl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/BadPathException.h"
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

// The components of a relative path, without empty, "/" and "." ones; BadPathException when
// nothing is left.
std::vector<std::string> Components(const std::string& relativePath) {
    std::vector<std::string> components;
    for (const auto& component : std::filesystem::path(relativePath)) {
        const std::string name = component.string();
        if (!name.empty() && name != "/" && name != ".") components.push_back(name);
    }
    if (components.empty()) throw BadPathException();
    return components;
}

}  // namespace

SharedFileImpl::SharedFileImpl(Filesystem& filesystem, const std::string& root,
                               const std::string& relativePath, OpenType type,
                               std::shared_ptr<OperationContext> context, uint64_t lower,
                               uint64_t upper)
    : SharedFile(lower, upper, std::move(context)) {
    if (lower > upper) throw OutOfBoundsException();
    if (!filesystem.Exists(root)) throw NotFoundException();
    root_ = root;
    relativePath_ = relativePath;
    path_ = Path::Join(root, relativePath);
    readOnly_ = type == OpenType::OpenExistingReadOnly;
    Open(type);
    sizeClaim_ = FindSizeClaim();
}

SharedFileImpl::SharedFileImpl(const SharedFileImpl& original, uint64_t lower, uint64_t upper)
    : SharedFile(lower, upper, original.GetContext()),
      root_(original.root_),
      relativePath_(original.relativePath_),
      path_(original.path_),
      readOnly_(original.readOnly_),
      sizeClaim_(original.sizeClaim_) {
    if (lower > upper) throw OutOfBoundsException();
    Open(readOnly_ ? OpenType::OpenExistingReadOnly : OpenType::OpenExisting);
}

void SharedFileImpl::Open(OpenType type) {
    SystemOffset(GetLowerBound());  // a window nothing of which can be addressed is refused
    // The walk below could reach further, but nothing else could use such a path.
    if (path_.size() >= PATH_MAX) Error::ThrowError(ENAMETOOLONG);
    const std::vector<std::string> components = Components(relativePath_);
    const bool create = type == OpenType::OpenOrCreate || type == OpenType::CreateNew;
    // The root is the caller's choice and may be reached through links; below it nothing is
    // followed, so a link placed in the destination never leads a file, or a folder made for
    // it, outside.
    const ScopedDescriptor root = ScopedDescriptor::OpenRoot(root_);
    if (!root) Error::ThrowLastError();
    const std::vector<std::string> folders(components.begin(), components.end() - 1);
    const ScopedDescriptor folder =
        create ? root.MakeFolders(folders, 0777) : root.FolderBelow(folders);
    if (!folder) Error::ThrowLastError();
    int flags = readOnly_ ? O_RDONLY : O_RDWR;
    if (type == OpenType::OpenOrCreate) flags |= O_CREAT;
    if (type == OpenType::CreateNew) flags |= O_CREAT | O_EXCL;
    descriptor_ = folder.OpenBelow({components.back()}, flags, 0644);
    if (!descriptor_) Error::ThrowLastError();
}

std::shared_ptr<SharedFileImpl::SizeClaim> SharedFileImpl::FindSizeClaim() {
    if (!GetContext()) return std::make_shared<SizeClaim>(false);
    struct stat status {};
    if (fstat(descriptor_.Get(), &status) != 0) Error::ThrowLastError();
    return GetContext()->GetSizeClaim(static_cast<uint64_t>(status.st_dev),
                                      static_cast<uint64_t>(status.st_ino));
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
        count = pread(descriptor_.Get(), buffer.data(), n, at);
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
            count = pread(descriptor_.Get(), static_cast<uint8_t*>(data) + done, length - done, at);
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
        count = pwrite(descriptor_.Get(), data, length, at);
    } while (count < 0 && errno == EINTR);
    if (count < 0) Error::ThrowLastError();
    return static_cast<std::size_t>(count);
}

uint64_t SharedFileImpl::Size() {
    struct stat status {};
    if (fstat(descriptor_.Get(), &status) != 0) Error::ThrowLastError();
    return static_cast<uint64_t>(status.st_size);
}

void SharedFileImpl::Reserve(uint64_t from, uint64_t size) {
    if (size > kLargestOffset) throw std::bad_alloc();  // no such length on this system
    const auto start = static_cast<off_t>(from);
    const auto length = static_cast<off_t>(size - from);
    int error = 0;
    do {
        error = fallocate(descriptor_.Get(), 0, start, length) == 0 ? 0 : errno;
    } while (error == EINTR);
    // Only a volume that cannot reserve space by itself gets it written out (posix_fallocate
    // writes zeros there); every other refusal is reported.
    if (error == EOPNOTSUPP) {
        do {
            error = posix_fallocate(descriptor_.Get(), start, length);
        } while (error == EINTR);
    }
    if (error == 0) return;
    // A sparse tail would only fail later, as bus errors on its mapped pages; undo whatever
    // part was reserved (as far as possible) and report the failure now.
    [[maybe_unused]] const int undone = ftruncate(descriptor_.Get(), start);
    Error::ThrowError(error);
}

// One handle at a time gives the file its size; a second one finds it taken, as it would find
// the length a moment later. The claim is not a lock: nobody waits behind a slow reservation.
class SharedFileImpl::ClaimedSize {
public:
    explicit ClaimedSize(SizeClaim& claim) : claim_(claim), taken_(!claim.exchange(true)) {}
    ~ClaimedSize() {
        if (taken_) claim_ = false;
    }
    ClaimedSize(const ClaimedSize&) = delete;
    ClaimedSize& operator=(const ClaimedSize&) = delete;
    bool Taken() const { return taken_; }

private:
    SizeClaim& claim_;
    const bool taken_;
};

bool SharedFileImpl::Allocate(uint64_t size) {
    const ClaimedSize claim(*sizeClaim_);
    if (!claim.Taken() || Size() != 0) return false;
    if (size == 0) return true;
    CheckBounds(0, size - 1);
    Reserve(0, size);
    if (ftruncate(descriptor_.Get(), static_cast<off_t>(size)) != 0) Error::ThrowLastError();
    return true;
}

bool SharedFileImpl::Resize(uint64_t size, bool reserve) {
    const ClaimedSize claim(*sizeClaim_);
    if (!claim.Taken()) return false;
    if (size != 0) CheckBounds(0, size - 1);
    const uint64_t current = Size();
    if (reserve && size > current) Reserve(current, size);
    if (ftruncate(descriptor_.Get(), SystemOffset(size)) != 0) Error::ThrowLastError();
    return true;
}

bool SharedFileImpl::OpenElsewhere() const {
    // Every handle of the file opened with the context holds the one claim.
    return GetContext() && sizeClaim_.use_count() > 1;
}

bool SharedFileImpl::ChangeExecuteBits(bool allow) {
    struct stat status {};
    if (fstat(descriptor_.Get(), &status) != 0) return false;
    const mode_t mode = allow ? (status.st_mode | 0111) : (status.st_mode & ~mode_t{0111});
    return fchmod(descriptor_.Get(), mode & 07777) == 0;
}

bool SharedFileImpl::AllowExecute() { return ChangeExecuteBits(true); }

bool SharedFileImpl::DenyExecute() { return ChangeExecuteBits(false); }

std::shared_ptr<MemoryMappedData> SharedFileImpl::CreateMemoryMap(uint64_t lower, uint64_t upper) {
    CheckRange(lower, upper);
    // Only bytes that exist on disk can be mapped; touching others would raise bus errors.
    if (upper >= Size()) throw InvalidMapException();
    return std::make_shared<MemoryMappedDataImpl>(descriptor_.Get(), lower, upper, !readOnly_);
}

std::shared_ptr<SharedFile> SharedFileImpl::Clone(uint64_t lower, uint64_t upper) {
    return std::shared_ptr<SharedFile>(new SharedFileImpl(*this, lower, upper));
}

void SharedFileImpl::Flush() {
    if (readOnly_) return;  // nothing was written through it
    if (fdatasync(descriptor_.Get()) != 0) Error::ThrowLastError();
}

void SharedFileImpl::StartWriteBack(uint64_t offset, uint64_t length) {
    // Left to the next Flush otherwise, the write-back of a 1 GiB download held its end for a
    // second. A failure changes nothing: Flush writes whatever is still dirty and reports errors.
    if (readOnly_ || length == 0 || offset > static_cast<uint64_t>(INT64_MAX) - length) return;
    sync_file_range(descriptor_.Get(), static_cast<off64_t>(offset), static_cast<off64_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

}  // namespace pmx::file::posix
