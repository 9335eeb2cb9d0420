#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferWork.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

// Refuses the transfer with LocationRestricted when the accepted package's country policy does
// not allow the client's country. Reports to the transfer only through the root's completion.
// Thread-safety as SimpleWork; the task does not block.
class GeofenceWork : public TransferWork, public SimpleWork {
public:
    using SimpleWork::Describe;

    static std::shared_ptr<GeofenceWork> Create(
        const std::shared_ptr<TransferWorkInterface>& workInterface);

    // Two ASCII letters, in either case: the only country codes accepted from outside.
    static bool IsCountryCode(const std::string& code);

    WorkStatus ExecuteTask() override;
    void InterruptTask() override {}
    // "name", then the transfer.
    void Describe(boost::property_tree::ptree& tree) const override;

private:
    explicit GeofenceWork(const std::shared_ptr<TransferWorkInterface>& workInterface);
};

}  // namespace pmx
