/*
 * Pairs a result with an optional shared payload and writes both into a property tree.
 */
#include "engine/work/WorkStatus.h"

#include <utility>

namespace pmx {

WorkStatus::WorkStatus(WorkResult result, std::shared_ptr<const WorkStatusData> data)
    : result(result), data(std::move(data)) {}

void WorkStatus::Describe(boost::property_tree::ptree& tree) const {
    // The cast lets the scoped enum be written as a number: RetryableError becomes 3.
    tree.put("result", static_cast<unsigned>(result));
    tree.put("retry", retry ? "true" : "false");
    if (data) {
        boost::property_tree::ptree dataTree;
        data->Describe(dataTree);
        tree.add_child("data", dataTree);
    }
}

}  // namespace pmx
