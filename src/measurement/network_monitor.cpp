/*
 * Turns network feedback into a bandwidth state and reports it to the sinks. A metric is converted
 * to a report, the derived class judges it in ProcessFeedback, and the sinks get the state
 * together with the report. For its judgement the derived class can call the loss check and the
 * delay check, which feed their detectors with the report before reading them. The setters pass
 * limits and options on to the same detectors, so they affect the feedback that follows.
 */
#include "measurement/network_monitor.h"

#include "foundations/arithmetic.h"
#include "foundations/option_payload.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// Congestion with this much loss is severe.
constexpr float kBlockingLossRate = 0.3f;

// The upper bounds under the policy that defers its downgrades.
constexpr int32_t kDeferredQDelayBoundMs = 4 * CQDelayMonitor::kDefaultUpperBoundMs;
constexpr int32_t kDeferredRTTBoundMs = 2 * CRTTMonitor::kDefaultUpperBoundMs;

}  // namespace

// Delays arrive in tenths of a millisecond and are reported in whole units, so 1200 becomes 120
// ms. The loss ratio is clamped because the loss monitor expects 0 to 1.
void CNetworkMonitor::OnNetworkMetric(uint32_t nowMs, const NetworkMetric* metric) {
  if (metric == nullptr) return;
  HandleFeedback(nowMs, {.recvRate = metric->recvRate,
                         .qdelay = metric->qdelay / kTenthsPerMs,
                         .rtt = metric->rtt / kTenthsPerMs,
                         .sendRate = metric->sendRate,
                         .lossRate = ClampRatio(metric->lossRatio),
                         .pktRate = metric->pktRate});
}

// The report is taken by value, since the smoothed loss rate is filled in before the sinks see it.
void CNetworkMonitor::HandleFeedback(uint32_t nowMs, NetworkMonitorReport report) {
  LUMO_TRACE(Detail, "CNetworkMonitor::HandleFeedback, receiveRate = "
                         << BytesToBits(report.recvRate) << ", qdelay = " << report.qdelay
                         << ", lossRate = " << report.lossRate << ", sendRate = " << report.sendRate
                         << ", pktRate = " << report.pktRate << ", rtt = " << report.rtt);
  // Leaving here keeps the record from the detectors as well as the sinks, so no state or average
  // changes.
  if (report.recvRate == 0) {
    LUMO_TRACE(Detail, "CNetworkMonitor::HandleFeedback, drop 0 receive rate feedback");
    return;
  }

  const BandwidthState state = ProcessFeedback(nowMs, report);
  // Read only after ProcessFeedback, which is where the loss monitor may take in this record and
  // move its average.
  report.smoothedLossRate = m_lossRateMonitor.GetAvgLossRate();
  // The report lives on this stack frame, so a sink may use the pointer only during the call.
  m_sinks.ForEach(
      [&](INetworkMonitorSink& sink) { sink.OnAdjustment(nowMs, state, &report, this); });
}

BandwidthState CNetworkMonitor::CheckLossCongestion(uint32_t nowMs,
                                                    const NetworkMonitorReport& report) {
  // The update comes first, so the state below already includes this record.
  m_lossRateMonitor.Update(nowMs, report.lossRate, report.recvRate);
  switch (m_lossRateMonitor.GetState()) {
    case CLossRateMonitor::ALLEVIATED:
      LUMO_TRACE(Debug, "CNetworkMonitor::CheckLossCongestion, Congestion Alleviated, loss ratio = "
                            << report.lossRate);
      return BANDWIDTH_UP;
    case CLossRateMonitor::INCREASE:
      LUMO_TRACE(Debug, "CNetworkMonitor::CheckLossCongestion, Loss increasing, losss ratio = "
                            << report.lossRate);
      return BANDWIDTH_LOSS_RATE_INC;
    case CLossRateMonitor::CONGESTION:
      LUMO_TRACE(Info, "CNetworkMonitor::CheckLossCongestion, loss-based CongestionHappen"
                           << ", loss rate = " << report.lossRate
                           << ", loss rate threshold = " << m_lossRateMonitor.GetThreshold());
      // The severity depends on the loss of this one record, not on the average: 0.35 gives BLOCK
      // and 0.12 gives DOWN, both marked as caused by loss.
      return LOSS_TRIGGER |
             (report.lossRate >= kBlockingLossRate ? BANDWIDTH_BLOCK : BANDWIDTH_DOWN);
    case CLossRateMonitor::INIT:
      // INIT is no verdict yet, so the bandwidth is held.
      break;
  }
  return BANDWIDTH_HOLD;
}

BandwidthState CNetworkMonitor::CheckDelayCongestion(uint32_t nowMs,
                                                     const NetworkMonitorReport& report) {
  // While this monitor exists it decides alone. The RTT and queue-delay detectors get no samples
  // then, and keep whatever trend they had.
  if (m_bufferBloatMonitor) return CheckBufferBloat(nowMs, report);

  m_rttMonitor.Update(nowMs, SaturateCast<int32_t>(report.rtt));
  m_qdelayMonitor.Update(nowMs, SaturateCast<int32_t>(report.qdelay));
  const bool bothRise = m_rttMonitor.IsRising() && m_qdelayMonitor.IsRising();
  // The rise is combined with the verdict instead of replacing it, so a DOWN can carry the RTT
  // increase as well.
  return JudgeDelayTrends(report) | (bothRise ? BANDWIDTH_RTT_INC : BANDWIDTH_HOLD);
}

// Needs the optional monitor to exist, which CheckDelayCongestion tests before the call.
BandwidthState CNetworkMonitor::CheckBufferBloat(uint32_t nowMs,
                                                 const NetworkMonitorReport& report) {
  m_bufferBloatMonitor->Update(nowMs, report);
  switch (m_bufferBloatMonitor->GetState()) {
    case CNetworkBufferBloatMonitor::State::Normal:
      return BANDWIDTH_UP;
    case CNetworkBufferBloatMonitor::State::Congested:
      return BANDWIDTH_DOWN | DELAY_TRIGGER;
    default:
      return BANDWIDTH_HOLD;
  }
}

// Only reads the detectors, so both must have been updated with this report first.
BandwidthState CNetworkMonitor::JudgeDelayTrends(const NetworkMonitorReport& report) const {
  const bool rttCongested = m_rttMonitor.IsCongestionHappen();
  const bool qdelayCongested = m_qdelayMonitor.IsCongestionHappen();
  const bool bothCongested = rttCongested && qdelayCongested;
  const bool mustDrain = m_fastDrain && m_rttMonitor.IsDrainRequired();

  // Congestion must show in RTT and queue delay together, while a required drain is enough alone
  // and wins when both apply. If one is congested and the other merely rising, that appears in the
  // trace but brings no downgrade.
  if (mustDrain || bothCongested) {
    LUMO_TRACE(
        Info,
        "CNetworkMonitor::CheckDelayCongestion, "
            << (mustDrain ? "Drain Required, BANDWIDTH_DRAIN" : "Congestion Happen, BANDWIDTH_DOWN")
            << ", rtt = " << report.rtt << ", qdelay = " << report.qdelay
            << ", bOnlyRTTCongestion = " << (rttCongested && m_qdelayMonitor.IsRising())
            << ", bOnlyQdelayCongestion = " << (qdelayCongested && m_rttMonitor.IsRising())
            << ", bBothCongestion = " << bothCongested);
    return DELAY_TRIGGER | (mustDrain ? BANDWIDTH_DRAIN : BANDWIDTH_DOWN);
  }

  // As with congestion, both must agree: one delay that has recovered does not raise the
  // bandwidth.
  if (m_qdelayMonitor.IsCongestionAlleviated() && m_rttMonitor.IsCongestionAlleviated()) {
    LUMO_TRACE(Debug, "CNetworkMonitor::CheckDelayCongestion, Congestion Alleviated, BANDWIDTH_UP"
                          << ", rtt = " << report.rtt << ", qdelay = " << report.qdelay);
    return BANDWIDTH_UP;
  }

  LUMO_TRACE(Detail, "CNetworkMonitor::CheckDelayCongestion, NO Trend, BANDWIDTH_HOLD"
                         << ", rtt = " << report.rtt << ", qdelay = " << report.qdelay
                         << ", rttCongestion = " << rttCongested << ", rttIncreasing = "
                         << m_rttMonitor.IsRising() << ", qdelay Congestion = " << qdelayCongested
                         << ", qdelay Increasing = " << m_qdelayMonitor.IsRising());
  return BANDWIDTH_HOLD;
}

void CNetworkMonitor::Reset(BandwidthState state) {
  LUMO_TRACE(Detail, "CNetworkMonitor::Reset, reset qdelay, rtt and loss rate monitors");
  // For the two delay monitors only the trend detectors are reset, not the monitors around them.
  m_qdelayMonitor.TrendDetector().Reset();
  m_rttMonitor.TrendDetector().Reset();
  // The loss monitor needs the state that was acted on, as it drops its Z-test evidence only after
  // a downgrade.
  m_lossRateMonitor.Reset(state);
  if (m_bufferBloatMonitor) m_bufferBloatMonitor->Reset();
}

void CNetworkMonitor::SetAdjustmentPolicy(AdjustmentPolicy policy) {
  LUMO_TRACE(Info,
             "CNetworkMonitor::SetAdjustmentPolicy, p = " << AdjustmentPolicyToString(policy));
  // DeferDowngrade passes through both branches, ShiftDowngrade only through this one, and other
  // policies leave the detectors as they are.
  if (policy == AdjustmentPolicy::ShiftDowngrade || policy == AdjustmentPolicy::DeferDowngrade) {
    m_lossRateMonitor.EnableInsensitive();
    m_qdelayMonitor.TrendDetector().EnableAdaptiveCount();
    m_rttMonitor.TrendDetector().EnableAdaptiveCount();
  }
  if (policy == AdjustmentPolicy::DeferDowngrade) {
    LUMO_TRACE(Info, "CNetworkMonitor::SetAdjustmentPolicy, enable insensitive threshold");
    // Replaces the bounds in force, so a call of SetThresholds has to come after the policy if its
    // bounds are to hold.
    m_qdelayMonitor.SetUpperBound(kDeferredQDelayBoundMs);
    m_rttMonitor.SetUpperBound(kDeferredRTTBoundMs);
  }
}

// Each field can be left out by a value outside its range: thresholds of 0, 200 and 1 change only
// the queue-delay bound.
void CNetworkMonitor::SetThresholds(const NetworkMonitorThresholds* thresholds) {
  if (thresholds == nullptr) return;
  // The names are bound by position, so they must stay in the order of the struct's fields.
  const auto [rttBoundMs, qdelayBoundMs, lossRate] = *thresholds;
  if (rttBoundMs > 0) m_rttMonitor.SetUpperBound(rttBoundMs);
  if (qdelayBoundMs > 0) m_qdelayMonitor.SetUpperBound(qdelayBoundMs);
  // A loss rate of 0 is accepted, and the Z-test then uses its own lowest threshold.
  if (lossRate < 1) m_lossRateMonitor.SetThreshold(lossRate);
}

void CNetworkMonitor::SetQDelayLowerBound(uint32_t boundMs) {
  // The detectors take signed bounds, and a plain cast of 3,000,000,000 would come out negative.
  m_qdelayMonitor.SetLowerBound(SaturateCast<int32_t>(boundMs));
}

void CNetworkMonitor::SetRTTLowerBound(uint32_t boundMs) {
  m_rttMonitor.SetLowerBound(SaturateCast<int32_t>(boundMs));
}

void CNetworkMonitor::SetMinRTTMargin(uint32_t marginMs) {
  m_rttMonitor.SetMinRTTMargin(SaturateCast<int32_t>(marginMs));
}

void CNetworkMonitor::SetBufferBloatMonitorParams(const BufferBloatMonitorParams* params) {
  if (params == nullptr) return;
  // Switching it off destroys the monitor with its state, and the RTT and queue-delay detectors
  // take over again at the next delay check.
  if (!params->enabled) return m_bufferBloatMonitor.reset();

  // An existing monitor is kept, so new parameters do not throw away what it has gathered.
  if (!m_bufferBloatMonitor) m_bufferBloatMonitor.emplace();
  // A monitor made just now was not there for an earlier SetLogPrefix, so it gets the stored
  // prefix.
  m_bufferBloatMonitor->SetLogPrefix(m_logPrefix);
  m_bufferBloatMonitor->SetDelayThreshold(Scale(kMsPerSecond, params->delayThreshold));
}

void CNetworkMonitor::SetLossRateMonitorConfig(const LossRateMonitorConfig* config) {
  if (config != nullptr) m_lossRateMonitor.SetConfig(*config);
}

int32_t CNetworkMonitor::SetOption(uint32_t option, const void* value, uint32_t size) {
  const std::optional<int32_t> number = ReadPayload<int32_t>(value, size);
  // The range is checked before the cast to the enum, which relies on OPT_RTT_DECTREND_CNT being
  // the highest option. An unknown option fails here even if its value is also out of range.
  if (option > OPT_RTT_DECTREND_CNT || !number) return kFailure;
  // One rule serves all options: bounds and counts must be at least 1.
  if (*number <= 0) return kValueOutOfRange;

  // An option within the range but without a case would change nothing and still return kSuccess,
  // so each new option needs its own case.
  switch (static_cast<NetworkMonitorOption>(option)) {
    case OPT_LOSSRATE_SCORE_LOWERBOUND:
      m_lossRateMonitor.SetScoreLowerBound(*number);
      break;
    case OPT_LOSSRATE_SCORE_UPPERBOUND:
      m_lossRateMonitor.SetScoreUpperBound(*number);
      break;
    case OPT_QDELAY_LOWERBOUND:
      m_qdelayMonitor.SetLowerBound(*number);
      break;
    case OPT_QDELAY_INCTREND_CNT:
      m_qdelayMonitor.SetIncTrendCount(*number);
      break;
    case OPT_QDELAY_DECTREND_CNT:
      m_qdelayMonitor.SetDecTrendCount(*number);
      break;
    case OPT_RTT_LOWERBOUND:
      m_rttMonitor.SetLowerBound(*number);
      break;
    case OPT_RTT_INCTREND_CNT:
      m_rttMonitor.SetIncTrendCount(*number);
      break;
    case OPT_RTT_DECTREND_CNT:
      m_rttMonitor.SetDecTrendCount(*number);
      break;
  }
  return kSuccess;
}

void CNetworkMonitor::SetLogPrefix(const std::string& prefix) {
  // Kept for a buffer-bloat monitor that is created later.
  m_logPrefix = prefix;
  m_rttMonitor.SetLogPrefix(prefix);
  m_qdelayMonitor.SetLogPrefix(prefix);
  m_lossRateMonitor.SetLogPrefix(prefix);
  if (m_bufferBloatMonitor) m_bufferBloatMonitor->SetLogPrefix(prefix);
}

}  // namespace lumo
