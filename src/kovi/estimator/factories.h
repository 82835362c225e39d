#pragma once

#include <cstdint>
#include <memory>

#include <kovi/bandwidth_estimator.h>
#include <kovi/twcc_feedback_generator.h>

namespace koviv2 {

/// Null when memory cannot be had.
std::unique_ptr<BandwidthEstimator> createBandwidthEstimator(
    const BandwidthEstimatorSettings& settings);

/// A generator that holds up to `capacity` arrivals and takes no lock. Null when memory cannot be
/// had.
std::unique_ptr<TwccFeedbackGenerator> createTwccFeedbackGenerator(uint32_t capacity);

}  // namespace koviv2
