#pragma once

#include <memory>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

// The last step of a download: removes from the destination the files that an earlier
// completed version of the same package left there and this version no longer lists, then the
// folders that this left empty, and keeps this version's list for the next update (in the
// engine's "installed" folder, see InstalledFiles). Only files the earlier list names are
// touched, only regular files, never through a link and never outside the destination; with no
// earlier list of this partner and package (or one that cannot be read) nothing is removed. What
// cannot be removed or recorded is named in the note that travels with the success to the
// completion log: the download is complete all the same. A file that failed to go stays on the
// list, so the next update tries again. Thread-safety as SimpleWork.
class RemoveDroppedFilesWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<RemoveDroppedFilesWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", then the transfer id.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit RemoveDroppedFilesWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
};

}  // namespace pmx
