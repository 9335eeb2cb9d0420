/*
 * Keeps a running mean and variance of node speed on top of the request counters, updating them
 * sample by sample without storing the samples.
 */
#include "engine/statistics/NormalNodeStatistics.h"

#include <cmath>

#include <boost/property_tree/ptree.hpp>

#include "http/Status.h"

namespace pmx {

// Only the source needs locking, as no other thread can see the new object yet.
NormalNodeStatistics::NormalNodeStatistics(const NormalNodeStatistics& other) : NodeStatistics() {
    std::lock_guard<std::mutex> lock(other.mutex_);
    count_ = other.count_;
    mean_ = other.mean_;
    deviation_ = other.deviation_;
}

void NormalNodeStatistics::AddRequest(const http::Status& status) {
    if (!Records(status)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    NodeStatistics::AddRequest(status);
    const double x = Sample(status);
    // Fixed before the loop, which raises count_. With 25 samples so far, an error adds 25 / 10 +
    // 1 = 3 zeros.
    const uint64_t samples = http::IsNonError(status.state) ? 1 : count_ / 10 + 1;
    for (uint64_t i = 0; i < samples; ++i) {
        ++count_;
        const double oldMean = mean_;
        mean_ = oldMean + (x - oldMean) / static_cast<double>(count_);
        // Needs both the old and the new mean: speeds 10 then 20 give mean 15, sum 5 * 10 = 50 and
        // variance 50.
        deviation_ += (x - mean_) * (x - oldMean);
    }
}

NormalNodeStatistics::Parameters NormalNodeStatistics::GetParameters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ > 1) return {mean_, deviation_ / static_cast<double>(count_ - 1)};
    return {mean_, 1.0};
}

bool NormalNodeStatistics::Defined() const { return SampleCount() > 1; }

uint64_t NormalNodeStatistics::SampleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

void NormalNodeStatistics::Write(boost::property_tree::ptree& tree) const {
    NodeStatistics::Write(tree);
    const Parameters parameters = GetParameters();
    // Replaces the value the base just put under this key.
    tree.put("Average Request Speed", Truncate(parameters.mean));
    tree.put("Standard Deviation", Truncate(std::sqrt(parameters.variance)));
}

}  // namespace pmx
