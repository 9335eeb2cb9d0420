/*
 * Keeps a running mean and spread of request samples in which older ones fade by the factor 1 -
 * smoothing_. Both change under mutex_, so GetParameters returns a matching pair.
 */
#include "engine/statistics/ExponentialNormalNodeStatistics.h"

namespace pmx {

ExponentialNormalNodeStatistics::ExponentialNormalNodeStatistics(double smoothing)
    : smoothing_(smoothing) {}

ExponentialNormalNodeStatistics::ExponentialNormalNodeStatistics(
    const ExponentialNormalNodeStatistics& other)
    : NormalNodeStatistics(other), smoothing_(other.smoothing_) {}

void ExponentialNormalNodeStatistics::AddRequest(const http::Status& status) {
    if (!Records(status)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    NodeStatistics::AddRequest(status);
    const double x = Sample(status);
    const double oldMean = mean_;
    ++count_;
    mean_ = oldMean * (1.0 - smoothing_) + x * smoothing_;
    // Needs the old and the new mean: with smoothing 0.25, mean 8, deviation 0 and sample 16, the
    // mean becomes 10 and this 0.25 * 6 * 8 = 12.
    deviation_ = (1.0 - smoothing_) * deviation_ + smoothing_ * (x - mean_) * (x - oldMean);
}

NormalNodeStatistics::Parameters ExponentialNormalNodeStatistics::GetParameters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {mean_, deviation_};
}

}  // namespace pmx
