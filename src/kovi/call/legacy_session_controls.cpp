// The controls of a legacy session.

#include <cmath>
#include <utility>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "kovi/call/call_error.h"
#include "kovi/call/legacy_session.h"
#include "kovi/call/session_policy.h"
#include "kovi/call/time_units.h"
#include "kovi/resilience/hybrid_fec_ctrl.h"

namespace kovi {

// Offers the control to the two lists in turn and stops at the first that serves it. The lists are
// separate because one Dispatch passes the same arguments to all its setters, and just two of them
// take the time.
void LegacySession::SetControl(const ControlSetterBase& setter, uint32_t nowMs) {
  using Self = LegacySession;
  const bool served =
      Dispatch<&Self::SenderReportSetter, &Self::EdgeSendRateSetter>(*this, setter, nowMs) ||
      Dispatch<&Self::MaxMediaBandwidthSetter, &Self::MinMediaBandwidthSetter,
               &Self::MediaBandwidthLimitsSetter, &Self::NominalMediaBandwidthSetter,
               &Self::FairBandwidthWeightSetter, &Self::BandwidthOversubscriptionSetter,
               &Self::BandwidthReserveRatioSetter, &Self::RequiredBandwidthSetter,
               &Self::FECEncoderStatsSetter, &Self::DelayThresholdSetter,
               &Self::LossRateMonitorConfigSetter, &Self::BufferBloatMonitorParamsSetter,
               &Self::EnableFastDrainSetter, &Self::MaxFecToRtpRatioSetter,
               &Self::FecDRedConfigSetter, &Self::FecOptimisedModeSetter, &Self::TargetLossSetter,
               &Self::TargetLossIntervalSetter, &Self::EnableRtxSetter, &Self::NackIntervalSetter,
               &Self::MaxResilienceDelaySetter, &Self::RtxDelayThresholdSetter>(*this, setter);
  // Whatever neither list serves goes to the base class. A new setter must therefore be added to a
  // list above, as declaring it is not enough for it to be called.
  if (!served) kovi::SessionData::SetControl(setter, nowMs);
}

// This cannot be const, because RtxConfigGetter builds a whole bandwidth event and so can move the
// media rate that hysteresis measures from.
void LegacySession::GetControl(ControlGetterBase& getter) {
  using Self = LegacySession;
  const bool served =
      Dispatch<&Self::FecConfigGetter, &Self::RtxConfigGetter, &Self::BandwidthReserveRatioGetter,
               &Self::DelayThresholdGetter, &Self::LossRateMonitorConfigGetter,
               &Self::BufferBloatMonitorParamsGetter, &Self::EnableFastDrainGetter,
               &Self::MaxFecToRtpRatioGetter, &Self::FecDRedConfigGetter,
               &Self::FecOptimisedModeGetter, &Self::TargetLossGetter,
               &Self::TargetLossIntervalGetter, &Self::EnableRtxGetter, &Self::NackIntervalGetter,
               &Self::MaxResilienceDelayGetter, &Self::RtxDelayThresholdGetter>(*this, getter);
  if (!served) kovi::SessionData::GetControl(getter);
}

// The session's share.

void LegacySession::MaxMediaBandwidthSetter(Set<Call::CtrlMaxMediaBandwidth> bandwidth) {
  // The check and the store come first, because the steps below read the stored limit and not the
  // control.
  CheckedSetMaxMediaBandwidth(bandwidth);
  // The call gets no argument here and can only read what is already stored, so this must follow
  // the store. The other setters that refresh the range keep the same order.
  m_call.UpdateEvaluatorRange();
  if (m_hybridFec != nullptr) m_hybridFec->SetMaxMediaBandwidth(m_maxMediaBps);
  CALL_TRACE(Info, "MaxMediaBandwidthSetter, bandwidth = "
                       << bandwidth->val << ", min bandwidth = " << m_minMediaBps
                       << ", max bandwidth = " << m_maxMediaBps
                       << ", available bandwidth = " << m_allocatedBps);
}

void LegacySession::MinMediaBandwidthSetter(Set<Call::CtrlMinMediaBandwidth> bandwidth) {
  CheckedSetMinMediaBandwidth(bandwidth);
  // The hybrid controller is given the limit as the session holds it, so the two agree on the
  // range of the media.
  if (m_hybridFec != nullptr) m_hybridFec->SetMinMediaBandwidth(m_minMediaBps);
  CALL_TRACE(Info, "MinMediaBandwidthSetter, bandwidth = "
                       << bandwidth->val << " bps, min bandwidth = " << m_minMediaBps
                       << ", max bandwidth = " << m_maxMediaBps
                       << ", available bandwidth = " << m_allocatedBps);
}

// Both limits move in one control here, so the evaluator's range is refreshed once for the pair.
void LegacySession::MediaBandwidthLimitsSetter(Set<Call::CtrlMediaBandwidthLimits> limits) {
  CheckedSetMediaBandwidthLimits(limits);
  m_call.UpdateEvaluatorRange();
  ShareMediaLimits();
}

void LegacySession::NominalMediaBandwidthSetter(Set<Call::CtrlNominalMediaBandwidth> bandwidth) {
  CheckedSetNominalMediaBandwidth(bandwidth);
  m_call.UpdateEvaluatorRange();
}

void LegacySession::FairBandwidthWeightSetter(Set<SessionCtrlFairBandwidthWeight> weight) {
  CheckedSetFairBandwidthWeight(weight);
  m_call.UpdateEvaluatorRange();
}

void LegacySession::BandwidthOversubscriptionSetter(Set<Call::CtrlBandwidthOversubscription> mark) {
  MarkForOversubscription(*mark);
}

void LegacySession::BandwidthReserveRatioSetter(Set<SessionCtrlBandwidthReserveRatio> ratio) {
  m_reserveRatio = *ratio;
  m_call.UpdateEvaluatorRange();
}

void LegacySession::BandwidthReserveRatioGetter(Get<SessionCtrlBandwidthReserveRatio> ratio) const {
  *ratio = m_reserveRatio;
}

void LegacySession::RequiredBandwidthSetter(Set<Call::CtrlRequiredBandwidth> bandwidth) {
  // Unlike a change of the limits, this leaves the evaluator's range alone.
  m_probeRequiredBps = *bandwidth;
}

// What it sends.

void LegacySession::SenderReportSetter(Set<Call::CtrlSenderReport> report, uint32_t nowMs) {
  m_senderReport = *report;
  // Widening the first term makes the whole sum 64 bits wide. Three rates of 2,000,000,000 add up
  // to 6,000,000,000, which the cast below pins to 4,294,967,295; a 32-bit sum would wrap to
  // 1,705,032,704.
  const uint64_t totalBps =
      uint64_t{report->mediaBitrate} + report->fecBitrate + report->rtxBitrate;
  OnSendRateMeasured(lumo::SaturateCast<uint32_t>(totalBps), nowMs);
  // The hybrid controller needs the separate rates as well, so it gets the whole report and not
  // the total.
  if (m_hybridFec != nullptr) m_hybridFec->SetSenderReport(*report);
  CALL_TRACE(Detail, "SenderReportSetter mediaBitrate = "
                         << report->mediaBitrate << ", fecBitrate = " << report->fecBitrate
                         << ", rtxBitrate = " << report->rtxBitrate << ", mediaPacketRate = "
                         << report->mediaPacketRate << ", fecPacketRate = " << report->fecPacketRate
                         << ", rtxPacketRate = " << report->rtxPacketRate);
}

// An edge rate enters by the same path as the total of a sender report, so a caller that sends
// both feeds one measurement from two sources.
void LegacySession::EdgeSendRateSetter(Set<Call::CtrlEdgeSendRate> rate, uint32_t nowMs) {
  OnSendRateMeasured(*rate, nowMs);
}

void LegacySession::FECEncoderStatsSetter(Set<Call::CtrlFECEncodeStats> stats) {
  // The statistics are kept for the session's own use, and the FEC controller is not told of them
  // here.
  m_encodeStats = *stats;
  CALL_TRACE(Detail, "FECEncoderStatsSetter fecRate = "
                         << stats->fecRate << ", avg_K = " << stats->avg_K
                         << ", max_K = " << stats->max_K << ", state = " << stats->state);
}

// Its network monitor.

void LegacySession::DelayThresholdSetter(Set<Call::CtrlDelayThreshold> seconds) {
  // The monitor takes whole milliseconds, so 0.15 s becomes 150. A huge value is pinned to the
  // largest int32_t.
  const auto boundMs = lumo::SaturateCast<int32_t>(SecondsToMs(*seconds));
  // The test is on the converted bound, and it comes before the store, so a refused value leaves
  // both the field and the monitor as they were.
  Require(boundMs > 0, CallError::InvalidControlParameter);
  m_delayThresholdSec = *seconds;
  // Round trip time and queueing delay share the one bound, so they cannot be set apart through
  // this control.
  const lumo::NetworkMonitorThresholds thresholds = {.rttUpperBound = boundMs,
                                                     .qdelayUpperBound = boundMs};
  m_monitor->SetThresholds(&thresholds);
}

void LegacySession::DelayThresholdGetter(Get<Call::CtrlDelayThreshold> seconds) const {
  *seconds = m_delayThresholdSec;
}

void LegacySession::LossRateMonitorConfigSetter(Set<SessionCtrlLossRateMonitorConfig> config) {
  m_lossRateMonitorConfig = *config;
  // The monitor is handed the address of the session's own copy, which outlives the control that
  // brought the values.
  m_monitor->SetLossRateMonitorConfig(&m_lossRateMonitorConfig);
}

void LegacySession::LossRateMonitorConfigGetter(
    Get<SessionCtrlLossRateMonitorConfig> config) const {
  *config = m_lossRateMonitorConfig;
}

void LegacySession::BufferBloatMonitorParamsSetter(
    Set<SessionCtrlBufferBloatMonitorParams> params) {
  m_bufferBloatParams = *params;
  m_monitor->SetBufferBloatMonitorParams(&m_bufferBloatParams);
}

void LegacySession::BufferBloatMonitorParamsGetter(
    Get<SessionCtrlBufferBloatMonitorParams> params) const {
  *params = m_bufferBloatParams;
}

void LegacySession::EnableFastDrainSetter(Set<Call::CtrlEnableFastDrain> enable) {
  // The exchange stores the new value and yields the old one, so the monitor hears of changes and
  // not of repeats.
  if (std::exchange(m_fastDrain, *enable) != *enable) m_monitor->EnableFastDrain(*enable);
}

void LegacySession::EnableFastDrainGetter(Get<Call::CtrlEnableFastDrain> enabled) const {
  *enabled = m_fastDrain;
}

// Its FEC and retransmission.

void LegacySession::FecConfigGetter(Get<Call::CtrlFecConfig> config) {
  *config = GetOutgoingFecConfig();
}

void LegacySession::RtxConfigGetter(Get<Call::CtrlRtxConfig> config) {
  *config = GetOutgoingRtxConfig();
}

void LegacySession::MaxFecToRtpRatioSetter(Set<CallCtrlMaxFecToRtpRatio> ratio) {
  // This refuses NaN as well as negative ratios, since a comparison with NaN is false.
  Require(*ratio >= 0, CallError::InvalidControlParameter);
  // The test relies on the order of the enum. A type beyond Alternating is traced but not refused
  // here; the lookup below decides that.
  if (GetFecType() > FecType::Alternating) {
    CALL_TRACE(Error, "Unknown fec type in MaxFecToRtpRatioSetter: " << GetFecType());
  }
  // The pointer leads into the session's own policy, so writing through it changes the policy in
  // place. Null means the policy has no such ratio.
  float* const kept = FindMaxFecToRtpRatio(m_policy.fecPolicy);
  Require(kept != nullptr, CallError::InvalidFecPolicy);
  // The policy is updated first, and the controller is told only if the ratio differs from the old
  // one.
  if (std::exchange(*kept, *ratio) != *ratio) m_fec->SetMaxFecToRtpRatio(*ratio);
}

void LegacySession::MaxFecToRtpRatioGetter(Get<CallCtrlMaxFecToRtpRatio> ratio) const {
  const float* const kept = FindMaxFecToRtpRatio(m_policy.fecPolicy);
  // A policy without the ratio is refused, just as in the setter, so there is no default for a
  // caller to mistake for a setting.
  Require(kept != nullptr, CallError::InvalidFecPolicy);
  *ratio = *kept;
}

void LegacySession::FecDRedConfigSetter(Set<SessionCtrlFecDRedConfig> config) {
  // The copy is what FecDRedConfigGetter returns, as the controller is not asked for it.
  m_lossBurstConfig = *config;
  m_fec->SetLossBurstConfig(*config);
}

void LegacySession::FecDRedConfigGetter(Get<SessionCtrlFecDRedConfig> config) const {
  *config = m_lossBurstConfig;
}

void LegacySession::FecOptimisedModeSetter(Set<Call::CtrlFecOptimisedMode> enable) {
  // This comes before the type check, so asking for the present mode succeeds with any FEC type.
  // Switching the mode off where it was never on is therefore no error.
  if (*enable == m_fecOptimised) return;
  Require(GetFecType() == FecType::Dynamic || GetFecType() == FecType::Hybrid,
          CallError::Unsupported);
  m_fecOptimised = *enable;
  // Switching off selects LossAndBurst outright and does not bring back an earlier mode.
  m_fec->SetDynamicFecMode(*enable ? DynamicFecMode::Optimised : DynamicFecMode::LossAndBurst);
}

void LegacySession::FecOptimisedModeGetter(Get<Call::CtrlFecOptimisedMode> enabled) const {
  *enabled = m_fecOptimised;
}

void LegacySession::TargetLossSetter(Set<Call::CtrlTargetLoss> loss) {
  // The comparison is with the value last set, not with GetTargetLoss(). Setting the initial 0
  // again returns here even if the FEC is not dynamic.
  if (*loss == m_targetLoss) return;
  Require(IsFecDynamic(), CallError::Unsupported);
  m_targetLoss = *loss;
  // The controller gets the effective target, which must be asked for after the store to take the
  // new value into account.
  m_fec->SetTargetLoss(GetTargetLoss());
}

// Returns the effective target, which need not be the number that was set.
void LegacySession::TargetLossGetter(Get<Call::CtrlTargetLoss> loss) const {
  *loss = GetTargetLoss();
}

void LegacySession::TargetLossIntervalSetter(Set<Call::CtrlTargetLossInterval> seconds) {
  // Even when FEC refuses it, the interval sets the target of retransmission.
  m_targetLossIntervalSec = *seconds;
  Require(IsFecDynamic(), CallError::Unsupported);
  // The interval has no call of its own on the controller. It gets there as part of the effective
  // target.
  m_fec->SetTargetLoss(GetTargetLoss());
}

void LegacySession::TargetLossIntervalGetter(Get<Call::CtrlTargetLossInterval> seconds) const {
  // The getter is refused whenever the FEC is not dynamic, although the setter may already have
  // stored an interval.
  Require(IsFecDynamic(), CallError::Unsupported);
  *seconds = m_targetLossIntervalSec;
}

void LegacySession::EnableRtxSetter(Set<Call::CtrlEnableRtx> enable) {
  // Without a retransmission controller the setter fails, while the getter simply answers false.
  Require(m_rtx != nullptr, CallError::Unsupported);
  m_rtx->EnableRtx(*enable);
}

void LegacySession::EnableRtxGetter(Get<Call::CtrlEnableRtx> enabled) const {
  *enabled = IsRtxEnabled();
}

void LegacySession::NackIntervalSetter(Set<Call::CtrlNackInterval> seconds) {
  m_nackIntervalSec = *seconds;
  // The hybrid controller counts in milliseconds, so 0.06 s goes out as 60. With another FEC type
  // the interval is just kept.
  if (m_hybridFec != nullptr) m_hybridFec->SetNackInterval(SecondsToMs(*seconds));
}

void LegacySession::NackIntervalGetter(Get<Call::CtrlNackInterval> seconds) const {
  *seconds = m_nackIntervalSec;
}

void LegacySession::MaxResilienceDelaySetter(Set<Call::CtrlMaxResilienceDelay> seconds) {
  // The engine reads it back in its RtxConfig.
  Require(std::isfinite(*seconds), CallError::InvalidControlParameter);
  m_maxResilienceDelaySec = *seconds;
  // The budget is in milliseconds, so 0.2 s becomes 200. The field stays in seconds, which is how
  // the RtxConfig carries it.
  m_fec->SetDelayBudget(SecondsToMs(*seconds));
}

void LegacySession::MaxResilienceDelayGetter(Get<Call::CtrlMaxResilienceDelay> seconds) const {
  *seconds = m_maxResilienceDelaySec;
}

void LegacySession::RtxDelayThresholdSetter(Set<Call::CtrlRtxDelayThreshold> seconds) {
  // No controller is told, so the threshold counts from the next time the session reads it.
  m_rtxDelayThresholdSec = *seconds;
}

void LegacySession::RtxDelayThresholdGetter(Get<Call::CtrlRtxDelayThreshold> seconds) const {
  *seconds = m_rtxDelayThresholdSec;
}

}  // namespace kovi
