/*
 * Supplies a task that reports Success without doing or waiting for anything, which is why
 * interrupting it needs no action.
 */
#include "engine/work/NoOpWork.h"

namespace pmx {

// std::make_shared cannot reach the private constructor, hence the plain new.
std::shared_ptr<NoOpWork> NoOpWork::Create() { return std::shared_ptr<NoOpWork>(new NoOpWork()); }

std::shared_ptr<NoOpWork> NoOpWork::Create(WorkCompleteCallback& callback) {
    return std::shared_ptr<NoOpWork>(new NoOpWork(callback));
}

NoOpWork::NoOpWork(WorkCompleteCallback& callback) : SimpleWork(callback) {}

void NoOpWork::Describe(boost::property_tree::ptree& tree) const { tree.put("name", "NoOpWork"); }

WorkStatus NoOpWork::ExecuteTask() { return WorkStatus(WorkResult::Success); }

void NoOpWork::InterruptTask() {}

}  // namespace pmx
