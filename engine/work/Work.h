#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/work/WorkStatus.h"
#include "platform/WorkDescriptor.h"

namespace pmx {

class CompositeWork;
class WorkCompleteCallback;
class Workflow;

// A node of a work tree. Leaves are SimpleWorks that run one task on a pool thread; inner nodes
// are CompositeWorks that decide which children run next. A finished work announces its status
// with CompleteCallbacks.
//
// Ownership: works are always owned by shared pointers. Parents hold their children strongly;
// a work holds its parent and its workflow weakly, so dropping the workflow frees the tree.
// Complete callbacks are held by plain reference and must outlive the work.
//
// Thread-safety: the tree's shape (callbacks, parent, workflow) is set up before the work is
// queued and is read-only while it runs; the tree sequence is written by the parent while the
// work is neither queued nor running. CompleteCallbacks may be called from any thread and locks
// nothing itself.
//
// Describe is overloaded: a subclass that overrides Describe(tree) should add
// `using Work::Describe;` so that Describe(status, tree) stays visible on it.
class Work : public WorkDescriptor {
public:
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() override;

    // Puts nothing by default.
    void Describe(boost::property_tree::ptree& tree) const override;
    // Whether the work may run again after a retryable error; consumes a retry if so.
    virtual bool Retry() const;
    // Prepares the work to run (again).
    virtual void Reset() = 0;
    // Describe(tree), plus a child "workStatus" filled by the status's Describe.
    virtual void Describe(const WorkStatus& status, boost::property_tree::ptree& tree) const;
    // Throw std::bad_weak_ptr when the work is not owned by a shared pointer.
    virtual std::shared_ptr<Work> GetSharedFromThis() = 0;
    virtual std::shared_ptr<const Work> GetSharedFromThis() const = 0;
    virtual void AssignParent(const std::shared_ptr<CompositeWork>& parent);
    // Stores the workflow, then hands it to the children.
    virtual void AssignWorkflow(const std::shared_ptr<Workflow>& workflow);
    virtual void AssignWorkflowToChildren(const std::shared_ptr<Workflow>& workflow) = 0;
    // Puts every simple work of this subtree that may run now into the workflow's queue.
    virtual void QueueAvailableWork(const std::shared_ptr<Workflow>& workflow) = 0;

    // Appends a listener. Register listeners before the work is queued.
    void AddCompleteCallback(WorkCompleteCallback& callback);
    // The work's position in its tree: the parent's sequence followed by index.
    void AssignTreeSequence(const std::vector<uint64_t>& parentSequence, uint64_t index);
    const std::vector<uint64_t>& TreeSequence() const { return treeSequence_; }
    // Lexicographic order of tree sequences (depth first, left to right). An empty sequence is
    // neither less nor greater than anything; a proper prefix is less than the longer sequence.
    bool operator<(const Work& other) const;

    // Announces that the work finished, in this order: the workflow's OnWorkComplete (if the
    // workflow still exists), the registered callbacks in registration order, then the parent's
    // OnWorkComplete (if the parent still exists). Callers must hold no work or workflow lock.
    // The workflow tells the registered callbacks of its root itself, and may withhold a root
    // status once the run's outcome has been announced (Workflow::AdmitRootStatus).
    void CompleteCallbacks(const WorkStatus& status) const;
    // Calls only the registered callbacks, in registration order. Used by a workflow to announce
    // the outcome of a killed run to the root's listeners.
    void NotifyCompleteCallbacks(const WorkStatus& status) const;

protected:
    Work();
    // Registers callback first.
    explicit Work(WorkCompleteCallback& callback);

    // Null when no workflow was assigned or it no longer exists.
    std::shared_ptr<Workflow> GetWorkflow() const { return workflow_.lock(); }
    std::shared_ptr<CompositeWork> GetParent() const { return parent_.lock(); }

private:
    std::weak_ptr<Workflow> workflow_;
    std::vector<WorkCompleteCallback*> completeCallbacks_;
    std::weak_ptr<CompositeWork> parent_;
    std::vector<uint64_t> treeSequence_;
};

}  // namespace pmx
