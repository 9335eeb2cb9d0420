#pragma once

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/EventType.h"
#include "engine/work/SimpleWork.h"

namespace pmx {

// One event to deliver (an analytics post or a log entry): a property tree and its type, run
// once on its event manager's pool. Created by EventManager::CreateEventWork.
//
// Thread-safety: the creator fills the tree before handing the work to TrackEventWork; from
// then on only the pool thread running it reads the tree.
class TrackEventWork : public SimpleWork {
public:
    // An event in flight is not interrupted.
    void InterruptTask() override;

    boost::property_tree::ptree& Tree() { return tree_; }
    const boost::property_tree::ptree& Tree() const { return tree_; }
    EventType Type() const { return eventType_; }

protected:
    explicit TrackEventWork(EventType eventType);

private:
    boost::property_tree::ptree tree_;
    const EventType eventType_;
};

}  // namespace pmx
