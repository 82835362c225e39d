// How the evaluator lowers the bandwidth: on TCP by the send rate, on UDP by the receive rate.

#include <algorithm>
#include <cmath>

#include "evaluation/bandwidth_evaluator.h"
#include "foundations/arithmetic.h"
#include "foundations/state_masks.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

// Blocked sends tell the capacity once they have gone on for this long, and this many times.
constexpr uint32_t kBlockedRunSec = 3;
// Needed only while the target from the send rate is the lower one; otherwise the time alone is
// enough.
constexpr uint32_t kBlockedRunCount = 3;

/// After a drain the bandwidth recovers to this share of the receive rate.
constexpr double kDrainRecoveryRatio = 0.9;

/// Cuts `target` further, the further the receive rate lags behind the bandwidth.
uint32_t DiscountByLag(uint32_t target, uint32_t bandwidth, uint32_t recvRate) {
  // Equal rates give 1 and leave the target alone; a receive rate of 0 gives 2. With a bandwidth
  // of 1000, a receive rate of 500 and a target of 800, lag is 1.33, its root 1.15, and the result
  // about 693. A receive rate above the bandwidth gives less than 1 and raises the target, which
  // the caller caps.
  const float lag =
      2 * static_cast<float>(bandwidth) / static_cast<float>(SaturatingAdd(bandwidth, recvRate));
  return SaturateCast<uint32_t>(static_cast<float>(target) / std::sqrt(lag));
}

}  // namespace

// Takes the larger of two targets, one from bandwidth and receive rate and one from what was sent.
// Once a run of blocked sends has settled, the second replaces the first even if it is lower. With
// targets of 800 and 400 the result is 800 before that point and 400 after it.
void CBandwidthEvaluator::AdjustBandwidthDownForTCP(uint32_t nowMs, BandwidthState& state,
                                                    uint32_t recvRate, uint32_t sendRate) {
  if (IsAtMinimum()) {
    state = BANDWIDTH_HOLD;
    return;
  }

  uint32_t target = DiscountByLag(Scale(m_bandwidth, m_decreaseRatio), m_bandwidth, recvRate);
  // Read before TrackSendBlocks, since a settled run clears these statistics.
  const double sendRateMedian = m_sendRateStats.Median();
  LUMO_TRACE(Debug, "CBandwidthEvaluator::AdjustBandwidthDownForTCP, m_bandwidth = "
                        << BytesToBits(m_bandwidth) << ", targetBandwidth = " << BytesToBits(target)
                        << ", sendBlockContinues = " << m_sendBlockCount
                        << ", totalSendRate = " << BytesToBits(sendRate)
                        << ", sendRateMedian = " << sendRateMedian * kBitsPerByte);

  // The count is still that of earlier calls, so the first blocked report of a run uses the
  // current send rate and later ones the median.
  const uint32_t sent = m_sendBlockCount > 0 ? SaturateCast<uint32_t>(sendRateMedian) : sendRate;
  const uint32_t sendTarget = Scale(sent, m_decreaseRatio);
  if (TrackSendBlocks(nowMs, state, sendTarget < target)) {
    ResetSendRateStats();
    state |= BANDWIDTH_HIGHESTLEVEL;
    target = sendTarget;
  }
  // The cap at m_bandwidth is applied last, so a high send rate cannot turn a downgrade into a
  // rise.
  target = std::min(std::max({target, sendTarget, m_minBandwidth}), m_bandwidth);

  // Has to come before SetBandwidth, as it compares the old bandwidth with the new target.
  m_congestionControl.AdjustCongestLevel(m_bandwidth, target, recvRate, m_minBandwidth);
  SetBandwidth(target);
  m_damper->OnDown(target);
}

/// True when a run of blocked sends has ended or lasted long enough, so that what was sent
/// meanwhile is what the path takes.
bool CBandwidthEvaluator::TrackSendBlocks(uint32_t nowMs, BandwidthState state,
                                          bool sendRateIsLower) {
  // A state without the block bit ends the run, and a single blocked report before it suffices.
  // The caller then clears the count, so the same run is not used twice.
  if (!(state & BANDWIDTH_BLOCK)) return m_sendBlockCount > 0;
  if (m_sendBlockCount++ == 0) m_firstBlock.start(nowMs);
  // Two blocked reports 4 s apart are not enough when the send rate gives the lower target; a
  // third one is.
  return m_firstBlock.overtime_sec(nowMs, kBlockedRunSec) &&
         (m_sendBlockCount >= kBlockedRunCount || !sendRateIsLower);
}

void CBandwidthEvaluator::ResetSendRateStats() {
  m_sendRateStats.Reset();
  m_sendBlockCount = 0;
  m_firstBlock.reset();
}

// The loss detector goes first because it can turn the state into a hold, which then skips the
// shift further down. A drain goes straight to the minimum without waiting for a shift.
void CBandwidthEvaluator::AdjustBandwidthDownForUDP(uint32_t nowMs, BandwidthState& state,
                                                    const Report& report) {
  HandleInherentLossWhenBandwidthDown(nowMs, state, report);

  if (state & BANDWIDTH_DRAIN) {
    // Repeated drains keep the highest value: receive rates of 1000 and then 200 leave 900.
    m_drainRecvRate = std::max(m_drainRecvRate, Scale(report.recvRate, kDrainRecoveryRatio));
    return SetBandwidth(m_minBandwidth);
  }
  if (IsAtMinimum()) {
    state = BANDWIDTH_HOLD;
    return;
  }
  // Calls that find the bandwidth at its minimum return above, so they leave the remembered rate
  // in place.
  m_drainRecvRate = 0;

  // Tested again, since the detector may have replaced the state that led here.
  if (state & kDowngrading) {
    const uint32_t target = GetUDPEstBW(report.recvRate);
    if (!m_downgradeControl->IsTimeToShift(nowMs, report.rtt)) {
      LUMO_TRACE(
          Detail,
          "CBandwidthEvaluator::AdjustBandwidthDownForUDP, Skip downgrade due to less than RTT");
      return;
    }
    ShiftDown(nowMs, state, report.recvRate, target);
  }
  if (m_lossDetector.State() == CInherentLossDetector::DETECTING) {
    m_lossDetector.SetHighestShiftLevel(m_downgradeControl->IsAtBottom());
  }
}

void CBandwidthEvaluator::ShiftDown(uint32_t nowMs, BandwidthState& state, uint32_t recvRate,
                                    uint32_t target) {
  const uint32_t shifted =
      InRange(m_downgradeControl->GetBandwidthEstimation(nowMs, m_bandwidth, target));
  if (m_downgradeControl->IsAtBottom()) state |= BANDWIDTH_HIGHESTLEVEL;

  // The congestion level is moved while m_bandwidth still holds the value from before the shift.
  m_congestionControl.AdjustCongestLevel(m_bandwidth, shifted, recvRate, m_minBandwidth);
  LUMO_TRACE(Detail, "CBandwidthEvaluator::AdjustBandwidthDownForUDP, m_bandwidth = "
                         << BytesToBits(m_bandwidth)
                         << ", targetBandwidth = " << BytesToBits(shifted));
  SetBandwidth(shifted);
  m_damper->OnDown(shifted);
}

/// Where a downgrade is headed.
uint32_t CBandwidthEvaluator::GetUDPEstBW(uint32_t recvRate) const {
  // Passed on as it is, without the ratio and bounds below; ShiftDown still puts the shifted
  // result through InRange.
  if (m_robust.udpEstimateIsRecvRate) return recvRate;

  const uint32_t byRecvRate = Scale(recvRate, m_decreaseRatio);
  LUMO_TRACE(Info, "CBandwidthEvaluator::GetUDPEstBW, step1, recvRateBasedEst = "
                       << BytesToBits(byRecvRate));

  const uint32_t upperBound = Scale(m_bandwidth, m_decreaseRatio);
  const uint32_t lowerBound = Scale(m_bandwidth, m_decreaseFloor);
  // With a bandwidth of 1000, a ratio of 0.8 and a floor of 0.5 the bounds are 800 and 500. A
  // receive rate of 900 gives 720, one of 1200 is cut from 960 to 800, and one of 400 is lifted
  // from 320 to 500. Should the floor be set above the ratio, the lower bound wins.
  const uint32_t bounded = std::max(std::min(byRecvRate, upperBound), lowerBound);
  const uint32_t estimate = std::max(bounded, m_minBandwidth);
  LUMO_TRACE(Info, "CBandwidthEvaluator::GetUDPEstBW, step2, estBW = "
                       << BytesToBits(estimate) << ", lastBWEst = " << BytesToBits(bounded)
                       << ", lastBWEstUpperBound = " << BytesToBits(upperBound)
                       << ", lastBWEstLowerBound = " << BytesToBits(lowerBound));
  return estimate;
}

}  // namespace lumo
