#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/analytics/EventManager.h"
#include "engine/analytics/TrackEventWork.h"
#include "tests/engine/analytics/AnalyticsTestSupport.h"

namespace pmx {
namespace {

// Counts the events it delivers.
class CountedEventWork : public TrackEventWork {
public:
    CountedEventWork(EventType type, std::atomic<int>& ran) : TrackEventWork(type), ran_(ran) {}
    WorkStatus ExecuteTask() override {
        ++ran_;
        return WorkStatus(WorkResult::Success);
    }

private:
    std::atomic<int>& ran_;
};

// Keeps tracking events from a thread of its own while it stops its pool, as a part of the
// engine that logs while the service shuts down does. That thread ends only after StopEvents.
class LateCallerManager : public EventManager {
public:
    LateCallerManager(bool finish, std::atomic<int>& ran) : EventManager(2, finish), ran_(ran) {
        caller_ = std::thread([this] {
            while (!quit_) {
                CopyAndTrackEvent(EventType::Event, boost::property_tree::ptree());
                const std::lock_guard<std::mutex> lock(mutex_);
                ++calls_;
                changed_.notify_all();
            }
        });
    }
    ~LateCallerManager() override {
        StopEvents();
        quit_ = true;
        caller_.join();
    }
    std::shared_ptr<pmx::TrackEventWork> CreateEventWork(EventType type) override {
        return std::make_shared<CountedEventWork>(type, ran_);
    }
    bool WaitForCalls(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, test::kDeadline, [&] { return calls_ >= count; });
    }

private:
    std::atomic<int>& ran_;
    std::atomic<bool> quit_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    std::thread caller_;
};

// Events tracked while the manager stops are delivered or dropped, never posted to a freed pool
// (the sanitizers catch that); a finishing manager still delivers those tracked before.
TEST(EventManagerTest, EventsTrackedWhileStoppingAreDeliveredOrDroppedSafely) {
    for (const bool finish : {true, false}) {
        for (int run = 0; run < 25; ++run) {
            std::atomic<int> ran{0};
            auto manager = std::make_unique<LateCallerManager>(finish, ran);
            ASSERT_TRUE(manager->WaitForCalls(20)) << finish;
            manager.reset();
            if (finish) {
                EXPECT_GE(ran.load(), 20) << run;
            }
        }
    }
}

}  // namespace
}  // namespace pmx
