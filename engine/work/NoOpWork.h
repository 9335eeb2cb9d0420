#pragma once

#include <memory>

#include "engine/work/SimpleWork.h"

namespace pmx {

// A simple work that succeeds at once. Stands in for a child that is not there, so that its
// parent completes through the workflow like any other. Created only through Create.
class NoOpWork : public SimpleWork {
public:
    static std::shared_ptr<NoOpWork> Create();
    static std::shared_ptr<NoOpWork> Create(WorkCompleteCallback& callback);

    using Work::Describe;
    // Puts "name" = "NoOpWork".
    void Describe(boost::property_tree::ptree& tree) const override;
    // Success, no data.
    WorkStatus ExecuteTask() override;
    void InterruptTask() override;

private:
    NoOpWork() = default;
    explicit NoOpWork(WorkCompleteCallback& callback);
};

}  // namespace pmx
