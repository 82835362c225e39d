/*
 * Computes a reduced bandwidth to report from delay, receive rate and silence. The linear mode
 * works from the current report alone. The backoff mode first updates its base delays and keeps
 * the report, then derives a factor from the excess over those bases, so it can go on acting when
 * no report comes.
 */
#include "evaluation/backoff_delay_controller.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"

namespace lumo {
namespace {

/// The share of its excess by which a rising delay lifts its base level.
constexpr float kBaseCreep = 0.001f;

}  // namespace

uint32_t CBackoffDelayController::Update(float silenceSec, const NetworkMonitorReport* report,
                                         uint32_t bandwidth, uint32_t minBandwidth,
                                         BandwidthState& state) {
  if (!m_params.enabled || (IsLinear() && report == nullptr)) return bandwidth;

  if (!IsLinear() && report != nullptr) TrackDelays(*report);
  const uint32_t rate =
      IsLinear() ? LinearRate(*report, bandwidth) : BackoffRate(silenceSec, bandwidth);
  // The upper bound is applied last, so `bandwidth` wins if the minimum is greater.
  const uint32_t reported = std::min(std::max(rate, minBandwidth), bandwidth);

  // The mark is cleared first, so it reflects this call alone.
  state &= ~BANDWIDTH_BACKOFF_DELAY_CONTROLLER;
  if (reported != bandwidth) state |= BANDWIDTH_BACKOFF_DELAY_CONTROLLER;
  return reported;
}

uint32_t CBackoffDelayController::LinearRate(const NetworkMonitorReport& report,
                                             uint32_t bandwidth) const {
  // With a threshold of 0.2 s, an rtt of 250 ms is 50 ms over; a slope of 1000 then takes 50000
  // off the receive rate.
  const float excessMs = static_cast<float>(report.rtt) - m_params.threshold * kMsPerSecond;
  if (!(excessMs >= 0)) return bandwidth;
  const float cut = std::trunc(excessMs) * m_params.slope;
  return SaturateCast<uint32_t>(static_cast<float>(report.recvRate) - cut);
}

uint32_t CBackoffDelayController::BackoffRate(float silenceSec, uint32_t bandwidth) const {
  float delaySec = m_baseRtt.ExcessSec(m_lastReport.rtt);
  if (m_params.useQdelay) {
    // The smaller excess counts, so a queue delay near its base holds back the reaction to a high
    // rtt.
    delaySec = std::min(delaySec, m_baseQdelay.ExcessSec(m_lastReport.qdelay));
  }
  const float excessSec =
      std::max(silenceSec - m_params.silenceOffset, delaySec - m_params.threshold);
  if (!(excessSec > 0)) return bandwidth;

  // An excess of 0.5 s over a span of 2 s gives a factor of 0.75, and minFactor limits the cut.
  const float factor = std::max(1 - excessSec / m_params.backoffSpan, m_params.minFactor);
  return Scale(m_baseRtt.moved || m_baseQdelay.moved ? bandwidth : m_lastReport.recvRate, factor);
}

void CBackoffDelayController::TrackDelays(const NetworkMonitorReport& report) {
  TrackRate(report.rtt, m_lastReport.rtt, m_baseRtt);
  if (m_params.useQdelay) TrackRate(report.qdelay, m_lastReport.qdelay, m_baseQdelay);
  // Stored last, because the tracking above compares with the previous report.
  m_lastReport = report;
}

void CBackoffDelayController::TrackRate(uint32_t currentMs, uint32_t lastMs,
                                        BaseDelay& base) const {
  const float excessMs = static_cast<float>(currentMs) - base.levelSec * kMsPerSecond;
  if (excessMs >= 0 && currentMs > lastMs) {
    // At a base of 100 ms, a delay that rises to 200 ms lifts the base by 0.1 ms.
    base.levelSec += excessMs * kBaseCreep / kMsPerSecond;
  } else if (excessMs < 0 && currentMs != 0) {
    base.levelSec = static_cast<float>(currentMs) / kMsPerSecond;
    // A previous delay of zero is no measurement, so a drop after it does not count as a move.
    if (lastMs != 0) base.moved = true;
  }
  base.levelSec = std::min(base.levelSec, m_params.baseCap);
}

float CBackoffDelayController::BaseDelay::ExcessSec(uint32_t delayMs) const {
  return (static_cast<float>(delayMs) - levelSec * kMsPerSecond) / kMsPerSecond;
}

}  // namespace lumo
