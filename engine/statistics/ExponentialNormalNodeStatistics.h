#pragma once

#include "engine/statistics/NormalNodeStatistics.h"

namespace pmx {

// A normal speed model whose mean and variance are exponentially weighted with the smoothing
// factor alpha, so that the model follows a node whose speed changes. An error is one sample of
// speed 0. A fresh model reports (0, 0). Thread-safe as its base.
class ExponentialNormalNodeStatistics : public NormalNodeStatistics {
public:
    explicit ExponentialNormalNodeStatistics(double smoothing);
    // Copies the model and alpha; the counters of the copy start at 0.
    ExponentialNormalNodeStatistics(const ExponentialNormalNodeStatistics& other);
    ExponentialNormalNodeStatistics& operator=(const ExponentialNormalNodeStatistics&) = delete;

    void AddRequest(const http::Status& status) override;
    Parameters GetParameters() const override;

    double Smoothing() const { return smoothing_; }

private:
    // Constant after construction.
    const double smoothing_;
};

}  // namespace pmx
