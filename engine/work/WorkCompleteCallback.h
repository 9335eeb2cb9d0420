#pragma once

#include <memory>

namespace pmx {

class Work;
class WorkStatus;

// Listener of finished works. Works hold listeners by plain reference: a listener must outlive
// every work it is registered with. It is called on the thread that finished the work, with no
// work or workflow lock held, and must do its own locking.
class WorkCompleteCallback {
public:
    virtual ~WorkCompleteCallback() = default;
    virtual void OnWorkComplete(const std::shared_ptr<const Work>& work,
                                const WorkStatus& status) = 0;
};

}  // namespace pmx
