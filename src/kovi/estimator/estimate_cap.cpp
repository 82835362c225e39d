/*
 * Bounds the estimate by the newest rate sample times a multiplier. addRateSample stores a sample
 * and takes the gain back to 1; updateGain then lets the gain grow, at most one step in a little
 * over a second, from the measured send and receive rates. The multiplier is the smaller of the
 * gain and a second bound, which moves as well. Without a sample, or once the newest has outlived
 * its life, the cap is simply the configured maximum.
 */
#include "kovi/estimator/estimate_cap.h"

#include <algorithm>
#include <cmath>

#include "kovi/estimator/units.h"

namespace bwe {
namespace {

using koviv2::kNsPerSecond;
using koviv2::since;

constexpr size_t kSampleCount = 5;
constexpr uint64_t kSampleMergeNs = 250 * koviv2::kNsPerMs;

// The bound on the gain. It tightens for a first sample, and for one far below its forerunner.
constexpr double kStartCapMultiplier = 10;
constexpr double kTightCapMultiplier = 3;
constexpr double kMaxCapMultiplier = 20;
constexpr double kCapMultiplierStep = 0.1;
constexpr double kSharpDropRatio = 1.25;

// The steps of the gain.
constexpr int64_t kStepIntervalNs = kNsPerSecond;
// Lies above kMaxCapMultiplier, so a gain that has grown this far is held by the cap multiplier
// alone.
constexpr double kMaxGainMultiplier = 50;
constexpr double kNoStep = 1;
constexpr double kSlowStep = 1.05;
constexpr double kBriskStep = 1.1;
constexpr double kFastStep = 1.25;

/// Sending this much more than arrives fills a queue.
constexpr double kQueueingRatio = 1.05;

// Rates as multiples of the last sample.
constexpr double kLightSendRatio = 0.8;
constexpr double kBriskReceiveRatio = 1.2;
constexpr double kFastReceiveRatio = 1.3;
constexpr double kOutgrownReceiveRatio = 3;

}  // namespace

EstimateCap::EstimateCap(const EstimatorConfig& config)
    : m_minKbps(config.minEstimateKbps),
      m_maxKbps(config.maxEstimateKbps),
      m_sampleLifeNs(config.rateSampleLifeNs),
      m_samples(kSampleCount),
      m_capMultiplier(kStartCapMultiplier) {}

void EstimateCap::addRateSample(uint64_t sendNs, double rateKbps) {
  rateKbps = std::max(rateKbps, m_minKbps);
  resetGain();
  // A merge also moves the time forward, so the sample's age and the merge span start again. After
  // 1000.7 at 0 ms, 900.9 at 200 ms leaves 900 at 200 ms.
  if (!m_samples.empty() && sendNs - m_samples.back().sendNs < kSampleMergeNs) {
    m_samples.back() = {sendNs, std::trunc(std::min(m_samples.back().rateKbps, rateKbps))};
    return;
  }

  // Sharp means below 80% of the last sample: after 1000, a rate of 790 gives 987.5 and tightens,
  // while 800 gives 1000 and does not.
  const bool dropsSharply =
      m_samples.size() > 1 && rateKbps * kSharpDropRatio < m_samples.back().rateKbps;
  if (m_samples.empty() || dropsSharply) m_capMultiplier = kTightCapMultiplier;
  m_samples.push_back({sendNs, rateKbps});
}

double EstimateCap::updateGain(uint64_t nowNs, double estimateKbps, const koviv2::RateWindow& sent,
                               const koviv2::RateWindow& received) {
  if (m_samples.empty() || sampleAgeNs(nowNs) >= m_sampleLifeNs) return m_maxKbps;
  if (since(m_lastStepNs, nowNs) <= kStepIntervalNs) return std::max(2 * m_minKbps, capKbps());
  return stepGain(nowNs, estimateKbps, sent.getLastRate(kNsPerSecond),
                  received.getLastRate(kNsPerSecond));
}

double EstimateCap::stepGain(uint64_t nowNs, double estimateKbps, double sendKbps,
                             double receiveKbps) {
  const double sampleKbps = m_samples.back().rateKbps;
  double step = kNoStep;
  if (sendKbps <= estimateKbps) {
    step = sendKbps <= kLightSendRatio * sampleKbps ? kBriskStep : kSlowStep;
  }
  // With a sample of 1000, an estimate of 2000, 1500 sent and 1450 received, the slow step becomes
  // the fast one, and a gain of 1 gives a cap of 1250.
  if (step > kNoStep && receiveKbps <= sendKbps) {
    if (receiveKbps >= kFastReceiveRatio * sampleKbps) {
      step = kFastStep;
      m_capMultiplier = kMaxCapMultiplier;
    } else if (receiveKbps >= kBriskReceiveRatio * sampleKbps) {
      step = kBriskStep;
    } else if (sendKbps > kQueueingRatio * receiveKbps) {
      step = kNoStep;
    }
    if (receiveKbps >= kOutgrownReceiveRatio * sampleKbps) {
      // The path has outgrown the sample. Return at once, since capKbps needs a sample; the next
      // one starts again with the tight multiplier.
      m_samples.clear();
      return m_maxKbps;
    }
  }

  m_gainMultiplier = std::min(step * m_gainMultiplier, kMaxGainMultiplier);
  // Set even when the gain stood still, so that the rates are judged once per interval.
  m_lastStepNs = nowNs;
  if (sampleAgeNs(nowNs) > m_sampleLifeNs / 2) {
    m_capMultiplier = std::min(m_capMultiplier + kCapMultiplierStep, kMaxCapMultiplier);
  }
  return capKbps();
}

std::optional<double> EstimateCap::lastRate() const {
  if (m_samples.empty()) return std::nullopt;
  return m_samples.back().rateKbps;
}

std::optional<double> EstimateCap::youngRate(uint64_t nowNs) const {
  if (m_samples.empty() || sampleAgeNs(nowNs) >= m_sampleLifeNs / 2) return std::nullopt;
  return m_samples.back().rateKbps;
}

// Needs a sample; callers check for an empty buffer first.
int64_t EstimateCap::sampleAgeNs(uint64_t nowNs) const {
  return since(m_samples.back().sendNs, nowNs);
}

double EstimateCap::capKbps() const {
  return m_samples.back().rateKbps * std::min(m_gainMultiplier, m_capMultiplier);
}

}  // namespace bwe
