#pragma once

#include <cstdint>
#include <mutex>

#include "engine/statistics/NodeStatistics.h"

namespace pmx {

// Node statistics plus a running normal model of the node's speed in bytes per second (Welford's
// mean and sum of squared deviations). An error adds several zero-speed samples, more the longer
// the history, so one failure weighs on a well-known node too.
// Thread-safe: model updates and reads serialise on the model mutex, which is never held while
// calling out.
class NormalNodeStatistics : public NodeStatistics {
public:
    struct Parameters {
        double mean = 0.0;
        double variance = 0.0;
    };

    NormalNodeStatistics() = default;
    // Copies the model; the counters of the copy start at 0.
    NormalNodeStatistics(const NormalNodeStatistics& other);
    NormalNodeStatistics& operator=(const NormalNodeStatistics&) = delete;

    // The counting layer's keys, with "Average Request Speed" taken from the model mean and
    // "Standard Deviation" added.
    void Write(boost::property_tree::ptree& tree) const override;
    void AddRequest(const http::Status& status) override;

    // (mean, variance); the variance is 1.0 until two samples were seen.
    virtual Parameters GetParameters() const;
    // True once the model has seen more than one sample.
    bool Defined() const;
    uint64_t SampleCount() const;

protected:
    mutable std::mutex mutex_;
    // The model. Protected by mutex_.
    uint64_t count_ = 0;
    double mean_ = 0.0;
    // Here the running sum of squared deviations; the exponential subclass keeps the variance.
    double deviation_ = 0.0;
};

}  // namespace pmx
