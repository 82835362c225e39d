#include "kovi/resilience/audio_hybrid_fec_ctrl.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "kovi/resilience/rtx_formulas.h"

namespace {

// The average of the loss.
constexpr float kSampleWeight = 0.15f;
constexpr float kAverageWeight = 0.85f;

/// Retransmission must have been fast enough for this long before FEC goes off.
constexpr uint32_t kTurnOffWaitMs = 120000;

}  // namespace

void CAudioHybridFecCtrl::UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback,
                                                   uint32_t nowMs) {
  m_avgLossRate =
      kSampleWeight * lumo::ClampRatio(feedback.lossRatio) + kAverageWeight * m_avgLossRate;
  m_rttTrend.Update(feedback.rttInMs, nowMs);
  const uint32_t baseRttMs = m_rttTrend.CalculateEstimated(nowMs);
  m_rtxDelayEsti = kovi::LookupRtxDelay(m_avgLossRate, baseRttMs);
  FEC_TRACE(Detail, "CHybridFecCtrl::UpdateAdaptationFeedback, m_avgLossRate = "
                        << m_avgLossRate << ", baseRTT = " << baseRttMs
                        << ", rtxDelayEsti = " << m_rtxDelayEsti
                        << ", rtxRedundancyEsti = " << kovi::LookupRtxRedundancy(m_avgLossRate)
                        << ", rtt = " << feedback.rttInMs << ", availableBandwidth = "
                        << lumo::BytesToBits(feedback.availableBandwidth));
  CDynamicFecCtrl::UpdateAdaptationFeedback(feedback, nowMs);
}

bool CAudioHybridFecCtrl::ShouldTurnOnFec(uint32_t nowMs) {
  return CDynamicFecCtrl::ShouldTurnOnFec(nowMs) && m_rtxDelayEsti > m_delayLimitToTurnOnFec;
}

bool CAudioHybridFecCtrl::ShouldTurnOffFec(uint32_t nowMs) {
  if (m_rtxDelayEsti > m_delayLimitToTurnOffFec) {
    m_rtxFastSinceMs = 0;
    return false;
  }
  if (m_rtxFastSinceMs == 0) m_rtxFastSinceMs = nowMs;
  return nowMs - m_rtxFastSinceMs >= kTurnOffWaitMs;
}

void CAudioHybridFecCtrl::SetFecOnOffDelayLimit(uint32_t turnOnMs, uint32_t turnOffMs) {
  m_delayLimitToTurnOnFec = std::min(turnOnMs, kMaxTurnOnDelayMs);
  m_delayLimitToTurnOffFec = std::min(turnOffMs, kMaxTurnOffDelayMs);
  FEC_TRACE(Info, "CHybridFecCtrl::SetFecOnOffDelayLimit, m_delayLimitToTurnOnFec = "
                      << m_delayLimitToTurnOnFec
                      << ", m_delayLimitToTurnOffFec = " << m_delayLimitToTurnOffFec);
}

void CAudioHybridFecCtrl::SetLogPrefix(const std::string& prefix) {
  CDynamicFecCtrl::SetLogPrefix(prefix);
  m_rttTrend.SetLogPrefix(prefix);
}
