#include "evaluation/padding_probe_trigger.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// A probe starts only when the bandwidth has not changed for this long.
constexpr uint32_t kSteadyMs = 12'000;

// The pause between probes doubles up to the first of these, and then becomes the second.
constexpr uint32_t kLongestDoubledIntervalMs = 80'000;
constexpr uint32_t kLongestIntervalMs = 120'000;

// A probe's steps are spaced unless the congestion level or their gain is as small as this.
constexpr uint32_t kUnspacedCongestLevel = 30'720;
constexpr float kUnspacedGain = 0.01f;
constexpr uint32_t kStepSpacingMs = 500;
constexpr float kLargeUdpGain = 0.15f;
constexpr uint32_t kLargeUdpStepSpacingMs = 700;

}  // namespace

bool CPaddingProbeTrigger::AdjustPacingWhenUp(uint32_t nowMs, BandwidthState state, bool allowed) {
  if (!m_probing) return m_pacingRequested && allowed && StartIfDue(nowMs);
  if (m_pacingRequested || !(state & BANDWIDTH_UP)) return false;
  StopAtMax(nowMs, "CPaddingProbeTrigger::AdjustPacingWhenUp");
  return true;
}

bool CPaddingProbeTrigger::IsTimeToAdjust(uint32_t nowMs, bool isUdp, float gain,
                                          uint32_t congestLevel) {
  if (m_probing && congestLevel > kUnspacedCongestLevel && gain > kUnspacedGain) {
    const uint32_t spacingMs =
        isUdp && gain >= kLargeUdpGain ? kLargeUdpStepSpacingMs : kStepSpacingMs;
    LUMO_TRACE(Debug,
               "CPaddingProbeTrigger::IsTimeToAdjust, probingAdjustInterval = " << spacingMs);
    if (!m_lastUpStep.overtime_mills(nowMs, spacingMs)) return false;
  }
  m_lastUpStep.start(nowMs);
  return true;
}

void CPaddingProbeTrigger::ResetPacingParams(uint32_t nowMs, bool lowBandwidth) {
  constexpr const char* kCaller = "CPaddingProbeTrigger::ResetPacingParams";
  if (!m_probing) return;
  if (!m_pacingRequested) return StopAtMax(nowMs, kCaller);
  BackOff(nowMs, lowBandwidth);
  Stop(nowMs, StopReason::Degradation, kCaller);
}

void CPaddingProbeTrigger::TrackBandwidth(uint32_t nowMs, uint32_t bandwidth) {
  if (bandwidth == m_lastBandwidth) return;
  m_lastBandwidth = bandwidth;
  m_bandwidthChange.start(nowMs);
}

void CPaddingProbeTrigger::TrackLoss(uint32_t nowMs, float lossRate) {
  if (!m_probing || lossRate <= m_probeStartLoss) return;
  if (!m_lossIncrease.started()) m_lossIncrease.start(nowMs);
  m_highestLoss = std::max(m_highestLoss, lossRate);
}

void CPaddingProbeTrigger::SetProbeStartLoss(float lossRate) {
  m_probeStartLoss = m_highestLoss = lossRate;
  m_lossIncrease.reset();
}

bool CPaddingProbeTrigger::StartIfDue(uint32_t nowMs) {
  if (!m_bandwidthChange.overtime_mills(nowMs, kSteadyMs)) return false;

  if (m_stopReason == StopReason::ReachedMax) {
    LUMO_TRACE(
        Info, "CPaddingProbeTrigger::AdjustPacingWhenUp, start probing because of new required bw");
  } else if (m_stopTime.overtime_mills(nowMs, m_intervalMs)) {
    LUMO_TRACE(Info, "CPaddingProbeTrigger::AdjustPacingWhenUp, start probing after a timeout"
                         << ", probe interval = " << m_intervalMs);
  } else {
    return false;
  }
  m_probing = true;
  m_stopReason = StopReason::None;
  m_probeStart.start(nowMs);
  return true;
}

void CPaddingProbeTrigger::BackOff(uint32_t nowMs, bool lowBandwidth) {
  m_stopTime.start(nowMs);
  const uint32_t doubledMs = 2 * m_intervalMs;
  if (!TakeLowBandwidthRetry(nowMs, lowBandwidth)) {
    m_intervalMs = doubledMs > kLongestDoubledIntervalMs ? kLongestIntervalMs : doubledMs;
    return;
  }
  m_intervalMs = kShortestIntervalMs;
  LUMO_TRACE(Info, "CPaddingProbeTrigger::ResetPacingParams, low bandwidth"
                       << ", change probing interval to " << m_intervalMs
                       << ", original interval = " << doubledMs);
}

/// A call with little bandwidth may retry early, but only a few times in each window.
bool CPaddingProbeTrigger::TakeLowBandwidthRetry(uint32_t nowMs, bool lowBandwidth) {
  const uint32_t limit = m_params.lowBandwidthProbeLimit;
  const uint32_t windowMs = SaturatingMul(m_params.lowBandwidthWindowSec, kMsPerSecond);
  if (m_lowBandwidthCount == limit && m_lowBandwidthWindow.overtime_mills(nowMs, windowMs)) {
    m_lowBandwidthCount = 0;
  }
  if (!lowBandwidth || m_lowBandwidthCount >= limit) return false;
  if (++m_lowBandwidthCount == limit) m_lowBandwidthWindow.start(nowMs);
  return true;
}

void CPaddingProbeTrigger::StopAtMax(uint32_t nowMs, const char* caller) {
  m_intervalMs = kShortestIntervalMs;
  Stop(nowMs, StopReason::ReachedMax, caller);
}

void CPaddingProbeTrigger::Stop(uint32_t nowMs, StopReason reason, const char* caller) {
  m_probing = false;
  m_stopReason = reason;
  const uint32_t lossIncDurMs = m_lossIncrease.started() ? m_lossIncrease.elapsed_mills(nowMs) : 0;
  LUMO_TRACE(Info, caller << ", stop probing"
                          << (reason == StopReason::ReachedMax ? " because of reach_max" : "")
                          << ", next probing interval = " << m_intervalMs << ", duration = "
                          << MsSinceProbeStart(nowMs) << ", lossIncDur = " << lossIncDurMs
                          << ", lossIncGap = " << m_highestLoss - m_probeStartLoss);
}

}  // namespace lumo
