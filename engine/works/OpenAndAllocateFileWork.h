#pragma once

#include <atomic>
#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

namespace file {
class SharedFile;
}  // namespace file
class TransferSharedFileData;

// Opens a destination file before its chunks are downloaded, creating it if needed. A file of
// the right size is reused as it is (its chunks are checked before any download). Otherwise an
// empty preallocated file is reserved at full size, and a file that is not preallocated may be
// shorter (it grows in order); a file of any other size is cut or extended in place (the new
// tail reserved when preallocated), keeping the bytes it has for the chunk checks, and one that
// cannot be given its size is reported as in use. A file that another handle of the file system
// holds open (another transfer's) is never resized: it is in use. A full volume leaves the file
// at its old length, never at one that would pass for complete.
//
// Thread-safety as SimpleWork; Opened may be asked from any thread.
class OpenAndAllocateFileWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<OpenAndAllocateFileWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedFileData> fileData);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // Also drops the file.
    void Reset() override;
    // "name", the transfer id and the file.
    void Describe(boost::property_tree::ptree& tree) const override;

    // Whether this work ever opened (or created) the file: only then is it the transfer's to
    // report closed, and so to delete on a cancellation.
    bool Opened() const { return opened_.load(); }

private:
    OpenAndAllocateFileWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                            std::shared_ptr<TransferSharedFileData> fileData);
    std::shared_ptr<file::SharedFile> OpenAndAllocateFile();

    const std::shared_ptr<TransferSharedFileData> fileData_;
    std::atomic<bool> opened_{false};
};

}  // namespace pmx
