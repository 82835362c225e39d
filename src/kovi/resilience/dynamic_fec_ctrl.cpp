// The settings of the dynamic controller, and when it turns FEC on and off.

#include "kovi/resilience/dynamic_fec_ctrl.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace {

// Keeps the target above 0. The turn-off test asks for a loss strictly below half the target,
// which a loss of 0 could not pass if the target were 0 too.
constexpr float kMinTargetLoss = 0.000001f;

// The optimised mode turns FEC on and off at these multiples of the target loss.
constexpr float kTurnOnLossFactor = 2;
// The gap between the two factors prevents flapping. With a target of 0.0001, FEC needs a loss
// above 0.0002 to come on outside probing and one below 0.00005 to go off; in between it stays as
// it is.
constexpr float kTurnOffLossFactor = 0.5f;
constexpr uint32_t kOptimisedTurnOffIntervalMs = 10000;

}  // namespace

void CDynamicFecCtrl::UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback,
                                               uint32_t nowMs) {
  // The filter and the decider take in each feedback before the early returns below, so their view
  // of the loss has no gaps when FEC is switched off.
  m_networkLossFilter.Update(feedback.lossRatio);
  m_protectionDecider.Update(feedback);
  if (m_effectCheckPending && TurnOffIfIneffective(nowMs)) return;

  m_adaptation.FeedbackReceived(feedback, nowMs);
  if (m_adaptation.IsDowngrading() && feedback.lossRatio > 0) {
    // While FEC is off, loss met on the way down must not count towards turning it on, so the
    // history starts afresh. While FEC is on, its effect is judged only at the last step of the
    // downgrade.
    if (!m_fecOn) {
      Reset();
    } else if ((feedback.state & lumo::BANDWIDTH_HIGHESTLEVEL) && TurnOffIfIneffective(nowMs)) {
      return;
    }
  }

  // In this class each of these outcomes ends in UpdateConfig. Returning after the first that acts
  // keeps one feedback from publishing two configurations.
  if (ShouldTurnOnFec(nowMs)) return TurnOnFec(nowMs);
  if (TurnOffIfUnneeded(nowMs)) return;
  if (HasPathChanged() || IsUpdateDue(nowMs)) Refresh(nowMs);
}

void CDynamicFecCtrl::OnFecFeedback(const kovi::FecFeedbackStats& stats, uint32_t nowMs) {
  m_fecFeedback.FeedbackReceived(stats, nowMs, m_adaptation.IsObserving());
  if (IsOptimising()) m_optimisedShare.OnFecFeedback(stats);
  // During an observation the statistics are still recorded above, but nothing is switched or
  // resized. FEC is not turned on from here either; that waits for the next adaptation feedback.
  if (m_adaptation.IsObserving() || TurnOffIfUnneeded(nowMs)) return;
  if (IsUpdateDue(nowMs)) Refresh(nowMs);
}

/// Loss that neither the lowest bandwidth nor FEC mends is only made worse by FEC.
bool CDynamicFecCtrl::TurnOffIfIneffective(uint32_t nowMs) {
  const FecEffect effect = m_fecFeedback.IsFecTakingEffect();
  // An undecided answer leaves the check open, and the next adaptation feedback asks again before
  // m_adaptation sees it. A definite answer closes it.
  m_effectCheckPending = effect == FecEffect::Undecided;
  if (effect != FecEffect::Ineffective) return false;
  TurnOffFec(nowMs);
  return true;
}

/// The question is put even while FEC is off, since a subclass keeps time by it. A yes must not
/// then keep the configuration from being refreshed.
bool CDynamicFecCtrl::TurnOffIfUnneeded(uint32_t nowMs) {
  if (!ShouldTurnOffFec(nowMs) || !m_fecOn) return false;
  TurnOffFec(nowMs);
  return true;
}

bool CDynamicFecCtrl::HasPathChanged() const {
  // Any one of these brings the refresh forward, without waiting for the update interval to pass.
  return m_adaptation.IsProbeTransition() || m_adaptation.IsLossLevelIncreased() ||
         m_adaptation.IsDowngrading() || m_adaptation.IsBandwidthDecreased() ||
         m_adaptation.IsRollback();
}

bool CDynamicFecCtrl::IsUpdateDue(uint32_t nowMs) const {
  // UpdateConfig restarts this timer, so the interval counts from the last configuration, whatever
  // caused it.
  return m_updateTimer.overtime_mills(nowMs, m_updateIntervalMs);
}

void CDynamicFecCtrl::Refresh(uint32_t nowMs) {
  // The count comes first because it also sets the ratio by which UpdateConfig splits the
  // bandwidth. A count fixed by SetTargetR is left alone.
  if (!m_fixedTargetR) UpdateRepairCount(nowMs);
  UpdateConfig(nowMs);
}

bool CDynamicFecCtrl::ShouldTurnOnFec(uint32_t /*nowMs*/) {
  if (m_fecOn || m_adaptation.IsObserving() || !m_adaptation.ShouldTurnOnFec()) return false;
  if (!IsOptimisedMode() || m_adaptation.IsProbing()) return true;
  // In the optimised mode lasting loss is not enough: the filtered loss must also exceed twice the
  // target, unless the sender is probing and wants padding.
  return m_networkLossFilter.Value() > m_targetLoss * kTurnOnLossFactor;
}

bool CDynamicFecCtrl::ShouldTurnOffFec(uint32_t nowMs) {
  if (!m_fecOn || m_adaptation.IsProbing()) return false;
  const bool probingEnded = m_adaptation.HasProbingEnded();
  if (!IsOptimisedMode()) {
    // A ratio of 0 marks FEC that began as mere padding, as ChooseFirstRepairCount leaves it. It
    // goes as soon as probing ends, while FEC that repairs loss stays until m_adaptation finds
    // that its time is up.
    return (probingEnded && m_fecToRtpRatio == 0) || m_adaptation.IsTimeToTurnOffFEC();
  }

  const bool lossIsLow = m_networkLossFilter.Value() < m_targetLoss * kTurnOffLossFactor;
  return lossIsLow && (probingEnded || m_fecFeedback.IsFeedbackExpired(nowMs) ||
                       m_fecFeedback.IsTimeToTurnOffFEC(nowMs));
}

void CDynamicFecCtrl::TurnOnFec(uint32_t nowMs) {
  if (m_fecOn) return;
  m_fecOn = true;
  // The first count is read from the loss held by m_adaptation, so it must be chosen before Reset
  // forgets that loss. m_fecOn is already set, since otherwise UpdateConfig would publish kNoFec
  // as the repair count.
  ChooseFirstRepairCount();
  ChooseFirstFecFactor();
  TraceSwitch("CDynamicFecCtrl::TurnOnFec", m_adaptation.GetLossRatio());
  Reset();
  UpdateConfig(nowMs);
}

void CDynamicFecCtrl::TurnOffFec(uint32_t nowMs) {
  if (!m_fecOn) return;
  m_fecOn = false;
  // With the ratio at 0 and the factor at 1, UpdateConfig divides the bandwidth by 1. The whole of
  // it is then proposed for media, before the budget factor and the listener have their say.
  m_fecToRtpRatio = 0;
  m_fecFactor = 1;
  TraceSwitch("CDynamicFecCtrl::TurnOffFec", m_adaptation.GetLossRatio());
  Reset();
  UpdateConfig(nowMs);
  m_optimisedShare.Reset();
}

void CDynamicFecCtrl::Reset() {
  m_adaptation.Reset();
  m_fecFeedback.Reset();
  // A pending check would judge FEC by feedback that has just been dropped. m_networkLossFilter is
  // not reset, so the filtered loss carries over from one switch to the next.
  m_effectCheckPending = false;
}

void CDynamicFecCtrl::TraceSwitch(const char* name, float loss) const {
  FEC_TRACE(Info, name << ", loss ratio=" << loss << ", networkLossFilter ratio="
                       << m_networkLossFilter.Value() << ", probing=" << m_adaptation.IsProbing()
                       << ", max_K=" << CurrentMaxK() << ", targetR=" << GetTargetR()
                       << ", fecToRtpRatio=" << m_fecToRtpRatio << ", fecFactor=" << m_fecFactor);
}

kovi::ResilienceMode CDynamicFecCtrl::GetResilienceMode(uint32_t holdMs, uint32_t nowMs,
                                                        float nackIntervalSec, uint32_t packetRate,
                                                        uint32_t extraPacketRate) {
  const kovi::ProtectionInput input = {
      .loss = m_networkLossFilter.Value(),
      .delayBudgetSec = static_cast<float>(m_delayBudgetMs) / lumo::kMsPerSecond,
      .blockSize = kovi::OptimisedFecShare::BlockSize(m_adaptation.Bandwidth(), m_delayBudgetMs),
      .targetLoss = m_targetLoss,
      .maxFecToRtpRatio = static_cast<float>(m_maxFecToRtpRatio),
      .nackIntervalSec = nackIntervalSec,
      .packetRate = packetRate,
      .extraPacketRate = extraPacketRate,
      .holdMs = holdMs,
  };
  return m_protectionDecider.DecideProtection(input, nowMs);
}

void CDynamicFecCtrl::UpdateFecEncoderStats(const kovi::FecEncodeStats& stats) {
  FEC_TRACE(Detail, "CDynamicFecCtrl::UpdateFecEncoderStats, max_K="
                        << stats.max_K << ", avg_K=" << stats.avg_K << ", state=" << stats.state
                        << ", fecRate=" << stats.fecRate);
  // Only stored here. max_K sizes the repair count and state steps the FEC factor, both when a
  // later configuration is worked out.
  m_encoderStats = stats;
}

void CDynamicFecCtrl::SetTargetR(int32_t targetR) {
  if (targetR == m_targetR || targetR <= 0) return;
  FEC_TRACE(Info, "CDynamicFecCtrl::SetTargetR, targetR=" << targetR);
  // From here on the count is fixed, and nothing in this class makes it dynamic again. Refresh
  // then skips the loss table, and the first ratio is taken against m_maxK instead of the
  // encoder's max_K.
  m_targetR = std::min<int32_t>(targetR, kovi::kMaxFecBlockK);
  m_fixedTargetR = true;
  UpdateConfig(0);
}

void CDynamicFecCtrl::SetMaxK(uint32_t maxK) {
  if (maxK == m_maxK) return;
  FEC_TRACE(Info, "CDynamicFecCtrl::SetMaxK, maxK=" << maxK);
  // The lower bound of 1 matters because ChooseFirstRepairCount divides by m_maxK. The new value
  // goes out with the next configuration.
  m_maxK = std::clamp<uint32_t>(maxK, 1, kovi::kMaxFecBlockK);
}

void CDynamicFecCtrl::SetLogPrefix(const std::string& prefix) {
  CFecCtrl::SetLogPrefix(prefix);
  m_adaptation.SetLogPrefix(prefix);
  m_fecFeedback.SetLogPrefix(prefix);
}

void CDynamicFecCtrl::SetLossIntervalToTurnOnFec(uint32_t intervalMs) {
  m_adaptation.LossHandler().SetLossIntervalToTurnOnFec(intervalMs);
}

void CDynamicFecCtrl::SetLossIntervalToTurnOffFec(uint32_t intervalMs) {
  m_adaptation.LossHandler().SetLossIntervalToTurnOffFec(intervalMs);
  // Both handlers need the interval: m_adaptation answers for turning off outside the optimised
  // mode, m_fecFeedback within it.
  m_fecFeedback.SetLossIntervalToTurnOffFec(intervalMs);
}

void CDynamicFecCtrl::SetLossThresholdToTurnOnFec(float threshold) {
  m_adaptation.LossHandler().SetLossThresholdToTurnOnFec(threshold);
  m_fecFeedback.SetLossThresholdToTurnOnFec(threshold);
}

void CDynamicFecCtrl::SetDynamicFecMode(kovi::DynamicFecMode mode) {
  if (mode == m_mode) return;
  FEC_TRACE(Info, "CDynamicFecCtrl::SetDynamicFecMode, mode=" << mode);
  m_mode = mode;
  // Handed over only on a change into this mode, so the order of this call and
  // SetLossIntervalToTurnOffFec matters.
  if (IsOptimisedMode()) m_fecFeedback.SetLossIntervalToTurnOffFec(kOptimisedTurnOffIntervalMs);
}

void CDynamicFecCtrl::SetTargetLoss(float targetLoss) {
  // std::fmax returns its other operand for a NaN, so a NaN ends up as kMinTargetLoss, as does 0.
  // A target of 3 becomes 1.
  m_targetLoss = std::fmin(std::fmax(targetLoss, kMinTargetLoss), 1.0f);
  SetLossThresholdToTurnOnFec(targetLoss);
}
