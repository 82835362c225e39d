#pragma once

#include <cstdint>
#include <optional>

namespace koviv2 {

/// Tracks the throughput of the path with a Kalman filter. Any sample can raise the mean, but only
/// one taken while loss was the limit can lower it. Rates are in kbit/s.
class ThroughputTracker {
 public:
  void update(uint32_t sampleKbps, double lossEventRate, uint64_t nowUs);

  /// Keeps the variance wide while the mean is near the delay-based estimate.
  void updateSpread(uint32_t delayBasedKbps);

  float mean() const { return m_mean; }

  /// A little under one standard deviation above the mean.
  float cap() const;

 private:
  static constexpr float kStartKbps = 4000;

  float secondsSinceUpdate(uint64_t nowUs) const;
  bool isLossLimited(uint32_t sampleKbps, double lossEventRate, uint64_t nowUs) const;
  float driftedVariance(float seconds) const;
  void takeLossLimited(float sample, float seconds);

  float m_mean = kStartKbps;
  float m_variance = kStartKbps * kStartKbps;
  float m_lastLossLimitedSample = kStartKbps;
  std::optional<uint64_t> m_lastUpdateUs;
  std::optional<uint64_t> m_lastLossLimitedUs;
};

}  // namespace koviv2
