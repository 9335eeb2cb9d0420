#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

#include "file/OpenType.h"
#include "file/OperationContext.h"
#include "file/SharedFile.h"
#include "file/posix/ScopedDescriptor.h"

namespace pmx::file {
class Filesystem;
}

namespace pmx::file::posix {

// A shared file on a POSIX descriptor, read and written with pread and pwrite. Thread-safety as
// for SharedFile; the descriptor is owned from construction to destruction and closed when the
// last holder lets go.
class SharedFileImpl : public SharedFile {
public:
    // Opens root/relativePath read-write (read-only for OpenExistingReadOnly; mode 0644 when
    // created), creating missing folders for OpenOrCreate and CreateNew. No symbolic link below
    // the root is followed: one in the path is BadPathException. OutOfBoundsException when lower >
    // upper; NotFoundException when the root does not exist; `filesystem` is used only during
    // construction. With a context, the size claim is the one of every handle of this file
    // opened with that context; without, it is shared with this file's clones only.
    SharedFileImpl(Filesystem& filesystem, const std::string& root, const std::string& relativePath,
                   OpenType type, std::shared_ptr<OperationContext> context, uint64_t lower,
                   uint64_t upper);

    std::size_t Read(uint64_t offset, ReadBuffer& buffer, std::size_t length) override;
    // One pread per call, repeated only after a short count.
    std::size_t ReadBlock(uint64_t offset, void* data, std::size_t length) override;
    std::size_t Write(uint64_t offset, const void* data, std::size_t length) override;
    uint64_t Size() override;
    bool Allocate(uint64_t size) override;
    bool Resize(uint64_t size, bool reserve) override;
    bool OpenElsewhere() const override;
    bool AllowExecute() override;
    bool DenyExecute() override;
    using SharedFile::CreateMemoryMap;
    std::shared_ptr<MemoryMappedData> CreateMemoryMap(uint64_t lower, uint64_t upper) override;
    using SharedFile::Clone;
    std::shared_ptr<SharedFile> Clone(uint64_t lower, uint64_t upper) override;
    // fdatasync; nothing for a read-only file.
    void Flush() override;
    // sync_file_range without waiting.
    void StartWriteBack(uint64_t offset, uint64_t length) override;

    const std::string& GetPath() const { return path_; }

private:
    using SizeClaim = OperationContext::SizeClaim;
    class ClaimedSize;

    // A clone: the original's file opened again the same way, sharing its size claim.
    SharedFileImpl(const SharedFileImpl& original, uint64_t lower, uint64_t upper);
    void Open(OpenType type);
    std::shared_ptr<SizeClaim> FindSizeClaim();
    // The offset as the system's type; std::domain_error when it has none.
    static off_t SystemOffset(uint64_t offset);
    // Reserves the bytes from `from` up to `size`; throws, leaving the file `from` bytes long,
    // when the volume refuses.
    void Reserve(uint64_t from, uint64_t size);
    bool ChangeExecuteBits(bool allow);

    std::string root_;
    std::string relativePath_;
    std::string path_;
    bool readOnly_ = false;
    ScopedDescriptor descriptor_;
    std::shared_ptr<SizeClaim> sizeClaim_;
};

}  // namespace pmx::file::posix
