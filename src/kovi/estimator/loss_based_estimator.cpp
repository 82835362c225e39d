#include "kovi/estimator/loss_based_estimator.h"

#include <algorithm>
#include <utility>

#include "foundations/arithmetic.h"
#include "kovi/estimator/estimator_trace.h"
#include "kovi/estimator/units.h"

/// A line that only the verbose switch lets through.
#define VERBOSE_TRACE(message)                                 \
  do {                                                         \
    if (m_settings.verboseLog) ESTIMATOR_TRACE(Info, message); \
  } while (false)

namespace koviv2 {
namespace {

constexpr size_t kSampleCount = 8;

/// An oldest sample with a higher rate of loss events is left out of the average.
constexpr double kOutlierEventRate = 0.5;

constexpr int64_t kPeakDecayIntervalUs = kUsPerSecond;
constexpr uint32_t kFloorPercentOfPeak = 90;

// The estimate may fall at each step, and rise when this many in a row ask for it.
constexpr int64_t kStepIntervalUs = 250'000;
constexpr uint32_t kStepsPerIncrease = 4;
constexpr uint32_t kIncreasePercentByBackoffs[] = {20, 20, 10, 6, 5, 4, 3, 3, 2, 2, 2};
static_assert(std::size(kIncreasePercentByBackoffs) == BackoffHistory::kMaxBackoffs + 1);

constexpr int64_t kGraceWindows = 4;
constexpr int64_t kForgiveAfterUs = 5 * kUsPerSecond;

/// `percent` is at most 100.
uint32_t percentOf(uint32_t kbps, uint32_t percent) {
  return static_cast<uint32_t>(uint64_t{kbps} * percent / kPercent);
}

const char* yesOrNo(bool value) { return value ? "Y" : "N"; }

/// The hundredfold loss is divided, not the fraction multiplied, which can differ in the last
/// digit.
double percentLost(const LossEventCount& count) {
  const uint32_t total = count.total();
  return total == 0 ? 0 : kPercent * static_cast<double>(count.lost) / total;
}

}  // namespace

LossBasedEstimator::LossBasedEstimator(const BandwidthEstimatorSettings& settings)
    : m_settings(settings),
      m_lossEvents(settings.maxConsecLoss),
      m_samples(kSampleCount),
      m_backoffs(settings.weightedBackoff != 0) {}

uint32_t LossBasedEstimator::update(uint64_t nowUs, uint32_t rtt, uint32_t sendKbps,
                                    uint32_t receiveKbps, uint32_t delayBasedKbps) {
  const LossEventCount count = m_lossEvents.count(m_settings.lossAccumWindowMs * kNsPerMs);
  sampleLossEvents(nowUs, count);
  if (m_settings.constRtt != 0) rtt = m_settings.constRtt;
  const uint32_t tfrcKbps = m_tfrc.rate(lossEventRate(), rtt, nowUs);

  trackPeakReceiveRate(nowUs, receiveKbps);
  m_backoffCount = m_backoffs.recentBackoffs(nowUs);
  const uint32_t estimateKbps = limitStep(nowUs, std::max(tfrcKbps, receiveRateFloorKbps()));
  updateGrace(estimateKbps, nowUs, sendKbps);

  m_finalKbps = estimateKbps;
  if (m_settings.throughputTracker) {
    m_throughput.update(receiveKbps, lossEventRate(), nowUs);
    m_throughput.updateSpread(delayBasedKbps);
    m_finalKbps = lumo::SaturateCast<uint32_t>(m_throughput.cap());
  }

  // clang-format off
  VERBOSE_TRACE("BWE-TFRC: lossbasedEstimate = " << estimateKbps << "kbps"
      << " delaybasedEstimate = " << delayBasedKbps << "kbps"
      << " aggregatedReceiveRate = " << receiveKbps << "kbps"
      << " peakReceiveRate = " << m_peakReceiveKbps << "kbps"
      << " receiveRateFloor = " << receiveRateFloorKbps() << "kbps"
      << " rawTfrcEstimate = " << tfrcKbps << "kbps"
      << " throughputEstimate = " << m_throughput.mean() << "kbps"
      << " consistentThroughputCap = " << m_throughput.cap() << "kbps"
      << " finalLossBasedEstimate = " << m_finalKbps << "kbps"
      << " smoothenedRtt = " << m_tfrc.smoothedRtt() / lumo::kTenthsPerMs << "ms"
      << " rtt100us = " << rtt / lumo::kTenthsPerMs << "ms"
      << " LossRate_ws = " << percentLost(count) << "%"
      << " avgLossEventRate = " << kPercent * averageLossEventRate() << "%"
      << " LossEventRate(kalman) = " << kPercent * lossEventRate() << "%"
      << " frozenByGrace = " << yesOrNo(m_graceStartUs && estimateKbps != 0)
      << " inGracePeriod = " << yesOrNo(m_graceStartUs.has_value()));
  // clang-format on
  return m_finalKbps;
}

void LossBasedEstimator::sampleLossEvents(uint64_t nowUs, const LossEventCount& count) {
  if (count.total() == 0) return;
  if (!m_lastSampleUs) m_lastSampleUs = nowUs;
  const int64_t elapsedUs = since(*m_lastSampleUs, nowUs);
  if (elapsedUs / kUsPerMs < m_settings.lossAccumWindowMs) return;

  m_samples.push_back({count.total(), count.events});
  m_kalman.update(count.total(), count.events, static_cast<float>(elapsedUs) / kUsPerSecond);
  m_lastSampleUs = nowUs;
}

double LossBasedEstimator::averageLossEventRate() const {
  const bool skipsOldest =
      m_samples.full() && m_samples.front().events > kOutlierEventRate * m_samples.front().packets;
  double events = 0;
  double packets = 0;
  for (size_t i = skipsOldest ? 1 : 0; i < m_samples.size(); ++i) {
    events += m_samples[i].events;
    packets += m_samples[i].packets;
  }
  return packets == 0 ? 0 : events / packets;
}

void LossBasedEstimator::trackPeakReceiveRate(uint64_t nowUs, uint32_t receiveKbps) {
  if (receiveKbps < m_peakReceiveKbps && since(m_peakTimeUs, nowUs) < kPeakDecayIntervalUs) return;
  const uint32_t keptPercent = lumo::SaturatingSub(kPercent, m_settings.peakDecayRatePerSec);
  m_peakReceiveKbps = std::max(receiveKbps, percentOf(m_peakReceiveKbps, keptPercent));
  m_peakTimeUs = nowUs;
}

uint32_t LossBasedEstimator::receiveRateFloorKbps() const {
  return percentOf(m_peakReceiveKbps, kFloorPercentOfPeak);
}

uint32_t LossBasedEstimator::limitStep(uint64_t nowUs, uint32_t wantedKbps) {
  const bool hasStepped = m_steppedKbps != 0;
  if (since(m_lastStepUs, nowUs) < kStepIntervalUs) return hasStepped ? m_steppedKbps : wantedKbps;
  m_lastStepUs = nowUs;

  if (hasStepped && wantedKbps > m_steppedKbps) {
    if (++m_increaseSteps < kStepsPerIncrease) return m_steppedKbps;
    const uint32_t riseKbps = percentOf(m_steppedKbps, kIncreasePercentByBackoffs[m_backoffCount]);
    wantedKbps = std::min(wantedKbps, lumo::SaturatingAdd(m_steppedKbps, riseKbps));
  }
  m_increaseSteps = 0;
  return m_steppedKbps = wantedKbps;
}

void LossBasedEstimator::updateGrace(uint32_t estimateKbps, uint64_t nowUs, uint32_t sendKbps) {
  const uint32_t previousKbps = std::exchange(m_previousKbps, estimateKbps);
  if (!m_graceStartUs) {
    if (estimateKbps >= previousKbps) return;
    m_backoffs.add(nowUs);
    m_graceStartUs = nowUs;
    VERBOSE_TRACE("BWE-GRACE: ENTER " << previousKbps << " → " << estimateKbps
                                      << " kbps recentBackoffs=" << m_backoffCount);
    return;
  }

  const int64_t durationUs = since(*m_graceStartUs, nowUs);
  const int64_t longestUs = kGraceWindows * m_settings.lossAccumWindowMs * kUsPerMs;
  if (estimateKbps <= previousKbps && sendKbps >= previousKbps && durationUs < longestUs) return;
  m_graceStartUs.reset();
  VERBOSE_TRACE("BWE-GRACE: EXIT " << previousKbps << " → " << estimateKbps
                                   << " kbps sendRate=" << sendKbps
                                   << " kbps duration=" << durationUs / kUsPerMs << "ms");
}

void LossBasedEstimator::trackLimiting(uint64_t nowUs, bool limiting) {
  if (!m_unusedSinceUs) {
    if (limiting) return;
    m_unusedSinceUs = nowUs;
    VERBOSE_TRACE("BWE-TFRC: Loss-based now unused");
    return;
  }

  const int64_t unusedUs = since(*m_unusedSinceUs, nowUs);
  if (limiting) {
    m_unusedSinceUs.reset();
    VERBOSE_TRACE("BWE-TFRC: Loss-based now limiting (was unused for " << unusedUs / kUsPerSecond
                                                                       << "s)");
  } else if (unusedUs >= kForgiveAfterUs) {
    m_backoffs.clear();
  }
}

}  // namespace koviv2
