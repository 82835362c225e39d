/*
 * Turns each path feedback into the loss expected to remain after retransmission, and splits the
 * bandwidth by it and by the FEC ratio. Feedback refreshes the round-trip trend and the length of
 * a retransmission round; from these comes the residual loss, whose history decides when FEC is
 * switched. The allocation event takes the FEC share off first, asks the retransmission controller
 * for a rate out of the rest, and leaves what remains to media. It reads the loss and the trend
 * stored by the last feedback, so feedback has to come first for a current split.
 */
#include "kovi/resilience/loss_exponential_allocator.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "kovi/resilience/downgrade_watch.h"
#include "kovi/resilience/ratios.h"

namespace kovi {
namespace {

// Also keeps the divisor in GetEffectiveRtt above 0 when the NACK interval is set to 0.
constexpr uint32_t kMinNackIntervalMs = 20;

/// Below this loss, retransmission that reaches the target is trusted to leave none.
constexpr float kLightLoss = 0.1f;

// The path on which the retransmitter is advised of heavy loss.
constexpr uint32_t kLongRttMs = 150;
constexpr float kHeavyLossFrom = 0.35f;
constexpr float kHeavyLossTo = 0.6f;

// Adds the remainder's step after dividing, so that a large dividend cannot overflow. The divisor
// must not be 0.
uint32_t DivideRoundingUp(uint32_t dividend, uint32_t divisor) {
  return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

}  // namespace

LossExponentialAllocator::LossExponentialAllocator(AllocatorOwner owner)
    : ResilienceBWAllocator(owner) {
  m_logPrefix = "LossExponentialAllocator";
  m_rtxCtrl.EnableRtx(true);
}

void LossExponentialAllocator::UpdateAdaptationFeedback(const AdaptationFeedback& feedback,
                                                        uint32_t nowMs) {
  // Has to come first, since GetResidualLoss counts the rounds with the m_effectiveRttMs that is
  // set here.
  UpdatePath(feedback, nowMs);
  m_residualLossHandler.FeedbackReceived(GetResidualLoss(feedback.lossRatio), nowMs,
                                         m_owner.adaptation.IsObserving());
}

void LossExponentialAllocator::UpdatePath(const AdaptationFeedback& feedback, uint32_t nowMs) {
  m_lastLoss = feedback.lossRatio;
  ResilienceBWAllocator::UpdateAdaptationFeedback(feedback, nowMs);
  m_effectiveRttMs = GetEffectiveRtt(nowMs);
}

/// A request goes out only once in each NACK interval, so a round takes a whole number of them.
uint32_t LossExponentialAllocator::GetEffectiveRtt(uint32_t nowMs) {
  // With an interval of 60 ms, an estimated round trip of 130 ms takes 3 intervals, so a round
  // lasts 180 ms.
  const uint32_t intervalMs = std::max(m_nackInterval, kMinNackIntervalMs);
  const uint32_t intervals = DivideRoundingUp(m_rttTrend.CalculateEstimated(nowMs), intervalMs);
  // An estimate of 0 still costs one interval, which keeps the divisor in GetRetransmissionTimes
  // above 0.
  return std::max<uint32_t>(intervals, 1) * intervalMs;
}

uint32_t LossExponentialAllocator::GetRetransmissionTimes() const {
  // A round that has only begun within the delay counts in full: 200 ms with rounds of 180 ms
  // gives 2. Only a delay of 0 gives none.
  const uint32_t times = DivideRoundingUp(m_effectiveFECDelay, m_effectiveRttMs);
  CALL_TRACE(Detail, "GetRetransmissionTimes m_effectiveFECDelay = "
                         << m_effectiveFECDelay << ", m_nackInterval = " << m_nackInterval
                         << ", effectiveRtt = " << m_effectiveRttMs << ", rtxTimes = " << times);
  return times;
}

float LossExponentialAllocator::GetResidualLoss(float loss) const {
  const uint32_t times = GetRetransmissionTimes();
  // Without a round the power below would be 1, which would read as total loss.
  if (times == 0 || loss == 0) return loss;
  // A packet stays lost only if every round loses it, with the rounds taken as independent: a loss
  // of 0.2 over 3 rounds leaves 0.008.
  const float residualLoss = std::pow(loss, static_cast<float>(times));
  // With the default target, a loss of 0.05 over 4 rounds leaves 0.00000625 and counts as 0. From
  // kLightLoss upwards the remainder is kept even if it meets the target.
  return loss < kLightLoss && residualLoss <= m_targetLoss ? 0 : residualLoss;
}

uint32_t LossExponentialAllocator::GetRepairCount(uint32_t maxK, FecProtectLevel level,
                                                  uint32_t /*nowMs*/) {
  return kovi::GetRepairCount(GetResidualLoss(m_owner.adaptation.GetLossRatio()), maxK, level);
}

bool LossExponentialAllocator::ShouldTurnOnFec() const {
  const CAdaptFBHandler& path = m_owner.adaptation;
  if (path.IsObserving()) return false;
  // Probing needs no loss to start FEC. At the maximum the floor is lifted, so a turn-on interval
  // shorter than the default takes effect.
  return path.IsProbing() || DecidingLoss().IsTimeToTurnOnFEC(!path.IsAtMaximum());
}

bool LossExponentialAllocator::ShouldTurnOffFec() const {
  const CAdaptFBHandler& path = m_owner.adaptation;
  if (path.IsProbing()) return false;
  // The end of probing stops FEC only if no ratio is set; otherwise a long enough run without loss
  // has to stop it.
  return (path.HasProbingEnded() && m_fecToRtpRatio == 0) || DecidingLoss().IsTimeToTurnOffFEC();
}

void LossExponentialAllocator::UpdateAllocationEvent(uint32_t nowMs) {
  const uint32_t bandwidth = m_owner.adaptation.Bandwidth();
  // The ratio is relative to media, so it is first turned into a part of the total: 0.25 becomes
  // 0.2, or about 200000 of 1000000.
  const uint32_t fec = lumo::Scale(bandwidth, ShareOfTotal(m_fecToRtpRatio));
  const uint32_t remaining = lumo::SaturatingSub(bandwidth, fec);
  const uint32_t rtx = GetRTXRate(nowMs, remaining);
  const uint32_t media = lumo::SaturatingSub(remaining, rtx);
  // The order must match the fields of ResilienceAllocation; all three have the same type, so a
  // swap would still compile.
  m_allocation = {fec, rtx, media};
  CALL_TRACE(Detail, "UpdateAllocationEvent, mediaBandwidth = "
                         << media << ", rtxBandwidth = " << rtx << ", fecBandwidth = " << fec
                         << ", availBW = " << bandwidth << ", m_fecToRtpRatio = " << m_fecToRtpRatio
                         << ", remainBandwidth = " << remaining);
}

uint32_t LossExponentialAllocator::GetRTXRate(uint32_t nowMs, uint32_t bandwidth) {
  const bool congested = IsCongested();
  const AdaptationFeedback feedback = MakeRtxFeedback(bandwidth, nowMs);
  // A report without a media bitrate borrows the bandwidth left after FEC. It is written into the
  // stored report, so later calls see it too.
  if (m_senderReport.mediaBitrate == 0) m_senderReport.mediaBitrate = bandwidth;
  CALL_TRACE(Detail, "GetRTXRate fb.availableBandwidth = "
                         << bandwidth << ", fb.rttInMs = " << feedback.rttInMs << ", lossRatio = "
                         << feedback.lossRatio << ", congestionHappened = " << congested);
  return m_rtxCtrl.UpdateRtxRate(m_senderReport, feedback, congested, nowMs, false);
}

AdaptationFeedback LossExponentialAllocator::MakeRtxFeedback(uint32_t bandwidth, uint32_t nowMs) {
  return {
      .rttInMs = m_rttTrend.CalculateEstimated(nowMs),
      .lossRatio = m_lastLoss,
      .availableBandwidth = bandwidth,
      .state = m_owner.adaptation.State(),
  };
}

bool LossExponentialAllocator::IsCongested() const {
  const lumo::BandwidthState state = m_owner.adaptation.State();
  return IsLastDowngradeStep(state) && m_lastLoss > 0 &&
         ((state & lumo::BANDWIDTH_CONGESTED_LOSSPROBING) ||
          m_owner.fecFeedback.IsFecTakingEffect() == FecEffect::Ineffective);
}

AllocatorRtxMode LossExponentialAllocator::GetRtxMode() const {
  const float loss = m_owner.adaptation.GetLossRatio();
  // The round is already rounded up to NACK intervals. One of 180 ms within a budget of 200 ms at
  // a loss of 0.4 gives HeavyLoss; a loss of exactly 0.6 does not.
  const bool longButFitting = m_effectiveRttMs > kLongRttMs && m_effectiveRttMs <= m_delayBudgetMs;
  const bool heavyLoss = loss > kHeavyLossFrom && loss < kHeavyLossTo;
  return longButFitting && heavyLoss ? AllocatorRtxMode::HeavyLoss : AllocatorRtxMode::Normal;
}

void LossExponentialAllocator::SetLossIntervalToTurnOnFec(uint32_t intervalMs) {
  m_residualLossHandler.SetLossIntervalToTurnOnFec(intervalMs);
}

void LossExponentialAllocator::SetLossIntervalToTurnOffFec(uint32_t intervalMs) {
  m_residualLossHandler.SetLossIntervalToTurnOffFec(intervalMs);
}

// SetTargetLoss also ends up here, so the target becomes the residual loss above which a feedback
// counts as lossy.
void LossExponentialAllocator::SetLossThresholdToTurnOnFec(float threshold) {
  m_residualLossHandler.SetLossThresholdToTurnOnFec(threshold);
}

void LossExponentialAllocator::SetLogPrefix(const std::string& prefix) {
  ResilienceBWAllocator::SetLogPrefix(prefix);
  m_residualLossHandler.SetLogPrefix(prefix);
  m_rtxCtrl.SetLogPrefix(prefix);
}

}  // namespace kovi
