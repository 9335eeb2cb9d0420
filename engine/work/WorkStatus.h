#pragma once

#include <memory>

#include "engine/work/WorkResult.h"
#include "engine/work/WorkStatusData.h"
#include "platform/WorkDescriptor.h"

namespace pmx {

// The outcome of a work: a copyable value that travels between threads. The payload is shared
// and immutable.
class WorkStatus : public WorkDescriptor {
public:
    // retry starts false; only the retry logic of SimpleWork::Execute and CompositeWork sets it.
    explicit WorkStatus(WorkResult result, std::shared_ptr<const WorkStatusData> data = nullptr);

    // Puts "result" (decimal), "retry" ("true"/"false") and, only when there is data, a child
    // "data" filled by the data's Describe.
    void Describe(boost::property_tree::ptree& tree) const override;

    WorkResult result;
    // Whether the work is being (or will be) run again automatically.
    bool retry = false;
    std::shared_ptr<const WorkStatusData> data;
};

}  // namespace pmx
