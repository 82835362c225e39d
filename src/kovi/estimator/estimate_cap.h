#pragma once

#include <cstdint>
#include <optional>

#include "foundations/ring_buffer.h"
#include "kovi/estimator/estimator_config.h"
#include "kovi/estimator/rate_window.h"

namespace bwe {

/// A rate that the path sustained while it was congested.
struct RateSample {
  uint64_t sendNs = 0;
  double rateKbps = 0;
};

/// Keeps the estimate from running far ahead of the last rate sample. The cap is a multiple of that
/// sample, which grows once a second while the sender stays within its estimate.
class EstimateCap {
 public:
  explicit EstimateCap(const EstimatorConfig& config);

  /// Samples that follow each other closely merge into the lower one.
  void addRateSample(uint64_t sendNs, double rateKbps);

  /// Takes the cap back to the last sample.
  void resetGain() { m_gainMultiplier = 1; }

  /// The cap in kbit/s, after a step of growth if one is due.
  double updateGain(uint64_t nowNs, double estimateKbps, const koviv2::RateWindow& sent,
                    const koviv2::RateWindow& received);

  /// The rate of the newest sample.
  std::optional<double> lastRate() const;

  /// The same, while that sample is in the first half of its life.
  std::optional<double> youngRate(uint64_t nowNs) const;

 private:
  int64_t sampleAgeNs(uint64_t nowNs) const;
  double capKbps() const;
  double stepGain(uint64_t nowNs, double estimateKbps, double sendKbps, double receiveKbps);

  double m_minKbps;
  double m_maxKbps;
  int64_t m_sampleLifeNs;

  koviv2::RingBuffer<RateSample> m_samples;
  double m_gainMultiplier = 1;
  double m_capMultiplier;  ///< Bounds the gain multiplier.
  uint64_t m_lastStepNs = 0;
};

}  // namespace bwe
