// How the evaluator raises the bandwidth.

#include <algorithm>
#include <limits>

#include "evaluation/bandwidth_evaluator.h"
#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// An ordinary step is at least this many bytes per second.
constexpr uint32_t kMinStep = 384;

// A step in fast mode is at least this share of the bandwidth, and this long after any change.
constexpr double kFastMinGain = 0.1;
constexpr uint32_t kFastStepSpacingMs = 3000;

/// A large step grows by one maximum step at or below each of these bandwidths.
constexpr uint32_t kLowBandwidths[] = {61'440, 30'720, 15'360};

// An ordinary step may lead the traffic by its gain, held between these.
constexpr float kMinHeadroom = 0.05f;
constexpr float kMaxHeadroom = 0.1f;

/// Stands in for the share that gets through at total loss, so that it can be divided by.
constexpr double kLeastDeliveredShare = std::numeric_limits<float>::min();

float LargeGain(uint32_t bandwidth, float maxIncStep) {
  const auto extraSteps =
      std::ranges::count_if(kLowBandwidths, [bandwidth](uint32_t low) { return bandwidth <= low; });
  return maxIncStep * static_cast<float>(1 + extraSteps);
}

}  // namespace

void CBandwidthEvaluator::AdjustBandwidthUp(uint32_t nowMs, BandwidthState& state,
                                            const Report& report) {
  if (m_drainRecvRate != 0) RecoverFromDrain();
  if (m_isUdp) {
    HandleInherentLossWhenBandwidthUp(nowMs, state, report);
    if (!(state & BANDWIDTH_UP)) return;
  } else {
    ResetSendRateStats();
  }

  const bool probeChanged = m_probeTrigger.AdjustPacingWhenUp(nowMs, state, !IsLossyLink());
  const bool probing = m_probeTrigger.IsProbing();
  if (!probing && InputRate(report) < m_bandwidth) {
    state |= BANDWIDTH_LOW_SENDRATE;
    return;
  }
  if (IsFastMode()) {
    if (!probing) return;
    // The probe's padding is about to fill the bandwidth.
    if (probeChanged && m_totalSendRate != 0) m_totalSendRate = m_bandwidth;
  }
  StepUp(nowMs, state, report, InputRate(report));
}

/// Doubles the bandwidth on its way back to where the path was before the drain.
void CBandwidthEvaluator::RecoverFromDrain() {
  const uint32_t goal = InRange(m_drainRecvRate);
  SetBandwidth(std::min(goal, SaturatingMul(m_bandwidth, 2)));
  if (m_bandwidth == goal) m_drainRecvRate = 0;
}

void CBandwidthEvaluator::StepUp(uint32_t nowMs, BandwidthState& state, const Report& report,
                                 uint32_t sendRate) {
  uint32_t target = m_bandwidth;
  const float gain = DoAdjustBandwidthUp(target, report.lossRate);
  if (!IsTimeToStepUp(nowMs, gain)) {
    state = BANDWIDTH_HOLD;
    return;
  }

  if (m_probeTrigger.IsProbing() && m_policy == AdjustmentPolicy::LossBased) {
    target = std::min(target, m_maxBandwidth);
    LUMO_TRACE(Detail, "CBandwidthEvaluator::AdjustBandwidthUp, hold too long, upgrade directly"
                           << ", m_bandwidth = " << BytesToBits(m_bandwidth)
                           << ", targetBandwidth = " << BytesToBits(target));
  } else if (const uint32_t upLimit = UpLimit(report, sendRate, gain); upLimit < target) {
    LUMO_TRACE(Detail, "CBandwidthEvaluator::AdjustBandwidthUp, BANDWIDTH_LOW_SENDRATE"
                           << ", m_bandwidth = " << BytesToBits(m_bandwidth)
                           << ", upLimitation = " << BytesToBits(upLimit) << ", gain = " << gain);
    state |= BANDWIDTH_LOW_SENDRATE;
    target = upLimit;
  } else if (!m_isUdp && m_probeTrigger.IsPacingRequested()) {
    target = FollowTcpSendRate(target, sendRate);
  }

  SetBandwidth(std::max(m_bandwidth, target));
  m_damper->OnUp(m_bandwidth);
}

/// Works out one damped step up from the bandwidth, and answers its gain.
float CBandwidthEvaluator::DoAdjustBandwidthUp(uint32_t& target, float lossRate) {
  const float gain = TakesLargeSteps()
                         ? LargeGain(m_bandwidth, m_congestionControl.MaxIncStep())
                         : m_congestionControl.GetAdjustmentRatio(m_bandwidth, lossRate);
  const uint32_t dampingFactor = m_damper->GetDampingFactor();
  const uint32_t delta = Scale(m_bandwidth, gain);
  const uint32_t minStep = IsFastMode() ? Scale(m_bandwidth, kFastMinGain) : kMinStep;
  const uint32_t step = std::max(minStep, delta / dampingFactor);
  target = SaturatingAdd(m_bandwidth, std::max(step, 1U));

  LUMO_TRACE(Detail, "CBandwidthEvaluator::Adjust UP, g = "
                         << gain << ", dampingFactor = " << dampingFactor << ", delta = "
                         << BytesToBits(delta) << ", dampedDelta = " << BytesToBits(step)
                         << ", minStep = " << BytesToBits(minStep)
                         << ", m_bandwidth = " << BytesToBits(m_bandwidth)
                         << ", targetBandwidth = " << BytesToBits(target));
  LUMO_TRACE(Detail, "CBandwidthEvaluator::DoAdjustBandwidthUp, UP from "
                         << BytesToBits(m_bandwidth) << " to " << BytesToBits(target)
                         << ", increase step g = " << gain);

  m_lastAdjustmentInfo.gain = gain;
  m_lastAdjustmentInfo.dampingFactor = dampingFactor;
  const float dampedGain = gain / static_cast<float>(dampingFactor);
  return IsFastMode() ? std::max(dampedGain, static_cast<float>(kFastMinGain)) : dampedGain;
}

/// Fast mode keeps a pace of its own, but the trigger hears of its steps too: it spaces the next
/// one if fast mode ends during the probe.
bool CBandwidthEvaluator::IsTimeToStepUp(uint32_t nowMs, float gain) {
  const bool due =
      m_probeTrigger.IsTimeToAdjust(nowMs, m_isUdp, gain, m_congestionControl.CongestLevel());
  return IsFastMode() ? m_probeTrigger.MsSinceBandwidthChange(nowMs) >= kFastStepSpacingMs : due;
}

/// The most that the traffic vouches for: what gets through, a step on top, and the normal loss.
uint32_t CBandwidthEvaluator::UpLimit(const Report& report, uint32_t sendRate, float gain) const {
  const float headroom = TakesLargeSteps() ? gain : std::clamp(gain, kMinHeadroom, kMaxHeadroom);
  const uint32_t delivered = std::max(Scale(sendRate, 1 - report.lossRate), report.recvRate);
  const double deliveredShare = std::max(1 - m_lossRollback.MedianLoss(), kLeastDeliveredShare);
  const auto limit = SaturateCast<uint32_t>(Scale(delivered, 1 + headroom) / deliveredShare);
  return std::min(limit, m_maxBandwidth);
}

/// TCP sends only what the path takes, so the bandwidth may catch up with the send rate.
uint32_t CBandwidthEvaluator::FollowTcpSendRate(uint32_t target, uint32_t sendRate) const {
  const uint32_t limit =
      std::min(Scale(m_bandwidth, 1 + m_congestionControl.MaxIncStep()), m_maxBandwidth);
  LUMO_TRACE(Debug, "CBandwidthEvaluator::AdjustBandwidthUp, TCP, upLimitation = "
                        << BytesToBits(limit) << ", totalSendRate = " << BytesToBits(sendRate)
                        << ", targetBandwidth = " << BytesToBits(target));
  return std::min(std::max(target, sendRate), limit);
}

bool CBandwidthEvaluator::WantsFastProbing() const {
  return m_fastProbing || m_policy == AdjustmentPolicy::DeferDowngrade;
}

/// Whether steps take no heed of the congestion level.
bool CBandwidthEvaluator::TakesLargeSteps() const {
  return IsFastMode() || (m_isUdp && m_policy == AdjustmentPolicy::LossBased);
}

}  // namespace lumo
