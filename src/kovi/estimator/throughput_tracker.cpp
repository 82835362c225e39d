/*
 * Keeps a mean and a variance from which the cap is read. A loss-limited sample below the mean
 * pulls it down by a gain, which weighs the variance against the noise; a sample that is not
 * loss-limited can raise the mean and lets the variance grow with time. The delay-based estimate
 * puts a floor under the variance, so that the cap keeps some distance from the mean.
 */
#include "kovi/estimator/throughput_tracker.h"

#include <algorithm>
#include <cmath>

#include "kovi/estimator/tfrc_equation.h"
#include "kovi/estimator/units.h"

namespace koviv2 {
namespace {

constexpr float kMinKbps = 50;
constexpr float kMaxKbps = 100'000;
constexpr float kMinDelayBasedKbps = 10;
constexpr float kMaxVariance = 1e10f;
constexpr float kCapShare = 0.95f;

/// The variance grows by this share of the squared mean.
constexpr float kDriftPerSecond = 0.01f;

// A gap that is longer, or not known, counts as the usual one.
constexpr float kLongestGapSeconds = 60;
constexpr float kUsualGapSeconds = 1;

// A sample is limited by loss when TCP would get less at this round-trip time.
constexpr double kReferenceRttSeconds = 0.2;
constexpr int64_t kLossLimitedIntervalUs = kUsPerSecond;

// Such a sample is trusted as far as it agrees with the one before it.
constexpr float kDisagreementNoise = 1e8f;
constexpr float kLeastNoise = 10;

}  // namespace

void ThroughputTracker::update(uint32_t sampleKbps, double lossEventRate, uint64_t nowUs) {
  const float seconds = secondsSinceUpdate(nowUs);
  const auto sample = static_cast<float>(sampleKbps);
  m_lastUpdateUs = nowUs;
  if (isLossLimited(sampleKbps, lossEventRate, nowUs)) {
    m_lastLossLimitedUs = nowUs;
    takeLossLimited(std::clamp(sample, kMinKbps, kMaxKbps), seconds);
  } else {
    m_mean = std::max(m_mean, sample);
    m_variance = driftedVariance(seconds);
  }
}

float ThroughputTracker::secondsSinceUpdate(uint64_t nowUs) const {
  if (!m_lastUpdateUs) return kUsualGapSeconds;
  const float seconds = static_cast<float>(since(*m_lastUpdateUs, nowUs)) / kUsPerSecond;
  // A clock that stepped back gives a negative gap, which would shrink the variance.
  return seconds < 0 || seconds > kLongestGapSeconds ? kUsualGapSeconds : seconds;
}

bool ThroughputTracker::isLossLimited(uint32_t sampleKbps, double lossEventRate,
                                      uint64_t nowUs) const {
  // At a loss event rate of 0.01 TCP would get about 585 kbit/s, so a sample of 800 is limited by
  // loss and one of 500 is not. A second one within a second of the last counts as not limited.
  return sampleKbps > tcpFriendlyRateKbps(lossEventRate, kReferenceRttSeconds) &&
         (!m_lastLossLimitedUs || since(*m_lastLossLimitedUs, nowUs) >= kLossLimitedIntervalUs);
}

float ThroughputTracker::driftedVariance(float seconds) const {
  return std::min(m_mean * kDriftPerSecond * m_mean * seconds + m_variance, kMaxVariance);
}

void ThroughputTracker::takeLossLimited(float sample, float seconds) {
  const float variance = driftedVariance(seconds);
  // From the starting state, a sample of 2000 differs by 2000, so the noise is about 5e7 against a
  // variance of 1.616e7. The gain is then 0.24 and the mean falls from 4000 to about 3511. Another
  // 2000 right after agrees, the noise drops to 10, and the mean goes nearly all the way. The mean
  // is at least 50, so it can divide.
  const float noise =
      std::abs(sample - m_lastLossLimitedSample) * kDisagreementNoise / m_mean + kLeastNoise;
  const float gain = variance / (noise + variance);
  m_lastLossLimitedSample = sample;
  m_mean = sample >= m_mean ? sample : m_mean + (sample - m_mean) * gain;
  m_mean = std::clamp(m_mean, kMinKbps, kMaxKbps);
  m_variance = (1 - gain) * variance;
}

void ThroughputTracker::updateSpread(uint32_t delayBasedKbps) {
  const float delayBased =
      std::clamp(static_cast<float>(delayBasedKbps), kMinDelayBasedKbps, kMaxKbps);
  // A mean of 2000 against an estimate of 4000 gives 0.5, a spread of 1000 and a variance of at
  // least 1e6.
  const float nearness = std::min(m_mean / delayBased, 1.0f);
  const float spread = nearness * nearness * delayBased;
  m_variance = std::min(std::max(m_variance, spread * spread), kMaxVariance);
}

float ThroughputTracker::cap() const { return (m_mean + std::sqrt(m_variance)) * kCapShare; }

}  // namespace koviv2
