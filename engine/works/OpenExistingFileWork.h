#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

class TransferSharedFileData;

// Opens a file that must already be there, for verification: read-only, so files the user may
// only read can be checked, and nothing is created or changed. A file that is missing, cannot
// be opened or has the wrong size fails verification (ChecksumError). Thread-safety as
// SimpleWork.
class OpenExistingFileWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<OpenExistingFileWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface,
        std::shared_ptr<TransferSharedFileData> fileData);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // Also drops the file.
    void Reset() override;
    // "name", the transfer id and the file.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    OpenExistingFileWork(const std::shared_ptr<TransferWorkInterface>& workInterface,
                         std::shared_ptr<TransferSharedFileData> fileData);

    const std::shared_ptr<TransferSharedFileData> fileData_;
};

}  // namespace pmx
