#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

class TransferSharedFileData;

// Closes a file after its chunks: first pushes its bytes to the disk, since a file counts as
// complete only once the disk has taken them; a failed sync fails the file by the common
// exception rule (a full volume is retryable) and keeps it open for another try. Thread-safety
// as SimpleWork.
class CloseFileWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<CloseFileWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedFileData> fileData);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", the transfer id and the file.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    CloseFileWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                  std::shared_ptr<TransferSharedFileData> fileData);

    const std::shared_ptr<TransferSharedFileData> fileData_;
};

}  // namespace pmx
