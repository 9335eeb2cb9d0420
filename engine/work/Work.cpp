/*
 * Keeps a work's links to its tree and passes a finished status on to whoever must react to it.
 * The parent and workflow are locked only at the moment of use, so a work that outlives either one
 * simply skips that step. Sequences built from the parent's give works a comparable position in
 * the tree.
 */
#include "engine/work/Work.h"

#include <algorithm>

#include "engine/work/CompositeWork.h"
#include "engine/work/WorkCompleteCallback.h"
#include "engine/work/Workflow.h"

namespace pmx {

Work::Work() = default;

Work::Work(WorkCompleteCallback& callback) { completeCallbacks_.push_back(&callback); }

Work::~Work() = default;

void Work::Describe(boost::property_tree::ptree& /*tree*/) const {}

bool Work::Retry() const { return false; }

void Work::Describe(const WorkStatus& status, boost::property_tree::ptree& tree) const {
    Describe(tree);
    boost::property_tree::ptree statusTree;
    status.Describe(statusTree);
    tree.add_child("workStatus", statusTree);
}

void Work::AssignParent(const std::shared_ptr<CompositeWork>& parent) { parent_ = parent; }

void Work::AssignWorkflow(const std::shared_ptr<Workflow>& workflow) {
    workflow_ = workflow;
    AssignWorkflowToChildren(workflow);
}

void Work::AddCompleteCallback(WorkCompleteCallback& callback) {
    completeCallbacks_.push_back(&callback);
}

void Work::AssignTreeSequence(const std::vector<uint64_t>& parentSequence, uint64_t index) {
    // Reserving one extra slot lets the push_back below avoid a second allocation. A parent
    // sequence {0, 2} with index 1 gives {0, 2, 1}, and any earlier sequence is replaced.
    treeSequence_.reserve(parentSequence.size() + 1);
    treeSequence_.assign(parentSequence.begin(), parentSequence.end());
    treeSequence_.push_back(index);
}

bool Work::operator<(const Work& other) const {
    // Without this check an empty sequence would sort before every numbered one. Otherwise {0, 2}
    // < {0, 2, 1} < {0, 3}.
    if (treeSequence_.empty() || other.treeSequence_.empty()) return false;
    return std::lexicographical_compare(treeSequence_.begin(), treeSequence_.end(),
                                        other.treeSequence_.begin(), other.treeSequence_.end());
}

void Work::CompleteCallbacks(const WorkStatus& status) const {
    const std::shared_ptr<const Work> self = GetSharedFromThis();
    if (const std::shared_ptr<Workflow> workflow = workflow_.lock()) {
        workflow->OnWorkComplete(self, status);
        // A false answer ends the announcement here, so the parent's step below is skipped too.
        if (!workflow->AdmitRootStatus(*this, status)) return;
    }
    NotifyCompleteCallbacks(status);
    if (const std::shared_ptr<CompositeWork> parent = parent_.lock()) {
        parent->OnWorkComplete(self, status);
    }
}

void Work::NotifyCompleteCallbacks(const WorkStatus& status) const {
    const std::shared_ptr<const Work> self = GetSharedFromThis();
    for (WorkCompleteCallback* callback : completeCallbacks_)
        callback->OnWorkComplete(self, status);
}

}  // namespace pmx
