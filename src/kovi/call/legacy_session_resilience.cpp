// Which protection a legacy session uses, and what that adds to its limits.

#include <algorithm>

#include "foundations/arithmetic.h"
#include "kovi/call/legacy_session.h"
#include "kovi/call/session_policy.h"
#include "kovi/call/time_units.h"
#include "kovi/resilience/rtx_formulas.h"

namespace kovi {
namespace {

// Without a target loss, one packet may be lost in each target-loss interval.
constexpr float kAssumedPacketsPerSecond = 250;
constexpr float kFewestPacketsPerLoss = 2;
constexpr float kLowestTargetLoss = 1e-6f;

/// Retransmission stays enabled this long after a loss, even when it needs no bandwidth.
constexpr int64_t kRecentLossUs = 180'000'000;

}  // namespace

// Static FEC raises the minimum by its overhead: 100,000 bps at 1.25 becomes 125,000. A static
// policy that may switch off counts only while the kept configuration asks for at least one repair
// packet.
uint32_t LegacySession::GetMinBandwidth() const {
  const bool sendsStaticFec =
      GetFecType() == FecType::Static && (!IsFecDynamic() || m_fecConfig.targetR >= 1);
  const uint32_t minBps =
      sendsStaticFec ? lumo::Scale(m_minMediaBps, StaticFecOverhead(m_policy.fecPolicy.fixed))
                     : m_minMediaBps;
  return std::max(minBps, GetMinSessionBandwidth());
}

uint32_t LegacySession::GetMaxBandwidth() const {
  const uint32_t mediaBps = HasNominalBandwidth() ? m_nominalMediaBps : m_maxMediaBps;
  // A probe's need replaces the protection overhead instead of adding to it. Otherwise 1,000,000
  // bps of media with a ratio of 0.25 asks for 1,250,000, before the policy's cap.
  const uint32_t wantedBps = m_probeRequiredBps != 0
                                 ? std::max(m_probeRequiredBps, mediaBps)
                                 : lumo::Scale(mediaBps, 1 + GetProtectionRatio(mediaBps));
  return std::min(wantedBps, GetPolicyMaxSessionBandwidth());
}

/// FEC and retransmission over this much media, which is never 0.
float LegacySession::GetProtectionRatio(uint32_t mediaBps) const {
  ResilienceMode mode = DecideResilienceMode();
  // For an alternating session, Hybrid means only that both are available, so the controller names
  // the one in use and only that one is counted.
  if (mode == ResilienceMode::Hybrid && GetFecType() == FecType::Alternating) {
    mode = GetFecCtrlResilienceMode();
  }
  switch (mode) {
    case ResilienceMode::Rtx:
      return static_cast<float>(GetRtxBandwidthForMedia(mediaBps)) / static_cast<float>(mediaBps);
    case ResilienceMode::Fec:
      return m_fecRatio;
    case ResilienceMode::Hybrid:
      return m_fecRatio + static_cast<float>(m_hybridRtxRatio);
    default:
      return 0;
  }
}

ResilienceMode LegacySession::DecideResilienceMode() const {
  const bool rtxOn = IsRtxEnabled();
  switch (GetFecType()) {
    case FecType::None:
      if (!rtxOn) return ResilienceMode::None;
      return m_policy.rtxPolicy.mode == RtxMode::ProbingPadding ? ResilienceMode::RtxPadding
                                                                : ResilienceMode::Rtx;
    case FecType::Padding:
      return ResilienceMode::FecPadding;
    case FecType::Hybrid:
    case FecType::Alternating:
      return rtxOn ? ResilienceMode::Hybrid : ResilienceMode::Fec;
    case FecType::Dynamic:
      // FEC takes over when retransmission is off or too slow for the allowed delay.
      return rtxOn && DoesRtxFitDelay() ? ResilienceMode::Rtx : ResilienceMode::Fec;
    case FecType::Static:
      break;
  }
  return ResilienceMode::Fec;
}

/// Rtx or Fec, for a session that alternates between them.
ResilienceMode LegacySession::GetFecCtrlResilienceMode() const {
  return m_fec->GetResilienceMode(m_policy.fecPolicy.alternating.holdMs, UsToTick(m_lastFeedbackUs),
                                  std::max(kShortestRoundSec, m_nackIntervalSec),
                                  m_senderReport.mediaPacketRate, m_senderReport.rtxPacketRate);
}

bool LegacySession::DoesRtxFitDelay() const {
  // A nonzero threshold decides alone, and the loss figures are then not looked at.
  if (m_rtxDelayThresholdSec != 0) return m_maxResilienceDelaySec > m_rtxDelayThresholdSec;
  const int32_t rounds = GetRetransmissionRounds(GetCurrentLoss(), GetTargetLoss());
  if (rounds == kEndlessRounds) return false;
  const auto furtherRounds = static_cast<float>(std::max(rounds - 1, 0));
  const float roundSec = QuantizeUp(m_nackIntervalSec, m_smoothedRttSec);
  // The first round costs one round trip, and each further one a full roundSec. Three rounds with
  // a roundSec of 0.2 s and a round trip of 0.1 s need 0.5 s, and the limit must be longer than
  // that.
  return m_maxResilienceDelaySec > roundSec * furtherRounds + m_smoothedRttSec;
}

/// The share of retransmission in this bandwidth, for a session whose retransmission is on.
uint32_t LegacySession::GetRtxBandwidthForMedia(uint32_t bps) const {
  // The minimum has to be set before the rate is asked for; it is 0 unless the call adapts its
  // rate.
  m_rtx->SetMinRtxOverheadPercent(m_call.m_rateAdaptation ? rtx::kDefaultMinRtxOverheadPercent : 0);
  return m_rtx->GetRtxRate(bps, m_minMediaBps, GetCurrentLoss(), GetTargetLoss(),
                           m_maxResilienceDelaySec, kShortestRoundSec);
}

bool LegacySession::IsFecDynamic() const {
  const Call::FecPolicy& policy = m_policy.fecPolicy;
  if (policy.type == FecType::Static) return policy.fixed.dynamic != 0;
  return policy.type != FecType::None && policy.type != FecType::Padding;
}

float LegacySession::GetCurrentLoss() const {
  return m_call.m_rateAdaptation ? m_monitor->GetSmoothedLossRate() : m_smoothedLoss;
}

float LegacySession::GetTargetLoss() const {
  if (m_targetLoss > 0) return m_targetLoss;
  const float packets = m_targetLossIntervalSec * kAssumedPacketsPerSecond;
  // An interval of 2 s holds 500 packets, for a target of 0.002. An interval of 0 counts as two
  // packets, for 0.5, which also avoids a division by 0.
  return std::max(kLowestTargetLoss, 1 / std::max(kFewestPacketsPerLoss, packets));
}

// A time of 0 means none seen yet. The age of a loss is measured up to the last feedback, not the
// present, so silence does not age it. At the minimum bandwidth the answer is false, however fresh
// the loss.
bool LegacySession::HasRecentLoss() const {
  return m_lastFeedbackUs != 0 && m_lastLossUs != 0 &&
         m_lastFeedbackUs - m_lastLossUs <= kRecentLossUs && m_allocatedBps > GetMinBandwidth();
}

bool LegacySession::IsProbing() const {
  using Type = Call::SessionType;
  if (m_policy.sessionType == Type::AudioMain || m_policy.sessionType == Type::AudioSlides) {
    return false;
  }
  if ((m_call.m_evaluatedState & lumo::BANDWIDTH_PROBING) != 0) return true;
  // A downgrade counts as probing only over UDP, and m_rtx is tested first because it can be null.
  return m_call.m_probeOnDowngrade && m_call.m_connectionType == ConnectionType::Udp &&
         m_rtx != nullptr && m_rtx->IsDowngrading();
}

}  // namespace kovi
