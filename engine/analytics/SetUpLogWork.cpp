/*
 * Builds a log entry from a work and its status: it gets an event from the manager, fills the
 * event's tree and gives the event back to the manager to be tracked.
 */
#include "engine/analytics/SetUpLogWork.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/EventManager.h"
#include "engine/analytics/TrackEventWork.h"

namespace pmx {

std::shared_ptr<SetUpLogWork> SetUpLogWork::Create(EventManager& manager,
                                                   std::shared_ptr<const Work> work,
                                                   const WorkStatus& status, std::string name,
                                                   EventType type) {
    return std::shared_ptr<SetUpLogWork>(
        new SetUpLogWork(manager, std::move(work), status, std::move(name), type));
}

SetUpLogWork::SetUpLogWork(EventManager& manager, std::shared_ptr<const Work> work,
                           const WorkStatus& status, std::string name, EventType type)
    : manager_(manager),
      work_(std::move(work)),
      status_(status),
      name_(std::move(name)),
      type_(type) {}

WorkStatus SetUpLogWork::ExecuteTask() {
    std::shared_ptr<TrackEventWork> event = manager_.CreateEventWork(type_);
    boost::property_tree::ptree& tree = event->Tree();
    tree.push_back({"event", boost::property_tree::ptree(name_)});
    // push_back returns an iterator to the new child, so params refers into the event's own tree
    // and Describe writes straight into the entry.
    boost::property_tree::ptree& params =
        tree.push_back({"params", boost::property_tree::ptree()})->second;
    // Without a work the entry still goes out, with params left empty.
    if (work_) work_->Describe(status_, params);
    // This comes last: after the handover the tree, and params with it, must not be touched here.
    manager_.TrackEventWork(std::move(event));
    return WorkStatus(WorkResult::Success);
}

void SetUpLogWork::InterruptTask() {}

}  // namespace pmx
