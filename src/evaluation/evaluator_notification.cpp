// How a result of the evaluator reaches its metrics, its trace and its sinks.

#include <algorithm>
#include <string>

#include "evaluation/bandwidth_evaluator.h"
#include "foundations/arithmetic.h"
#include "foundations/state_masks.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// These are never worth a line of their own.
constexpr BandwidthState kUneventfulStates[] = {BANDWIDTH_HOLD, BANDWIDTH_LOW_SENDRATE,
                                                BANDWIDTH_REACH_MAX, BANDWIDTH_PROBING,
                                                BANDWIDTH_PROBING | BANDWIDTH_LOW_SENDRATE};

// Shade uses this as its gate: with all five switches off, the shading values have no effect.
bool IsAnySwitchOn(const RobustRollbackParams& params) {
  return params.rollbackToRecvRate || params.holdFollowsRecvRate || params.probeGracePeriod ||
         params.udpEstimateIsRecvRate || params.reportAtLeastRecvRate;
}

// Suits rates and milliseconds. A ratio such as 0.05 would be lost as a whole number, so
// TraceRecentMetrics prints the loss range itself.
std::string WholeRangeText(const CSampleRing& ring) {
  const auto text = [](float value) { return std::to_string(SaturateCast<uint32_t>(value)); };
  const CSampleRing::MinAvgMax range = ring.GetMinAvgMax();
  return "[" + text(range.min) + "," + text(range.mean) + "," + text(range.max) + "]";
}

}  // namespace

/// Works on its own state and report, since a sink may call back into the evaluator.
void CBandwidthEvaluator::Adjustment(uint32_t nowMs, BandwidthState state, uint32_t bandwidth,
                                     Report report) {
  // Raises only the local value; m_bandwidth stays as it was.
  if (m_robust.reportAtLeastRecvRate) bandwidth = InRange(std::max(bandwidth, report.recvRate));
  // Shading comes after the raise, so what the sinks get can lie below the receive rate.
  const uint32_t reported = Shade(bandwidth, state);
  // From here on the report's bandwidth field carries the input rate, while the estimate travels
  // as a separate argument.
  report.bandwidth = InputRate(report);
  report.timestamp = nowMs;

  // The metrics get the bandwidth before shading, whereas the sinks and the change statistics get
  // the shaded one. They are updated ahead of the trace, which may print their ranges.
  if (m_networkMetricsEnabled) m_networkMetrics.Update(nowMs, bandwidth, report);
  TraceAdjustment(nowMs, state, bandwidth, reported, report);
  m_sinks.ForEach(
      [&](IBandwidthEvaluatorSink& sink) { sink.OnAdjustment(state, reported, &report, this); });
  m_changeStats.RecordBandwidthChange(reported, /*jump=*/false);
}

// Takes off a share of the bandwidth. At 1000, a delay backoff with a delayShading of 0.2 gives
// 800. If delayShading is 0, the same backoff falls back to reportedShading, so 0.1 gives 900. A
// share of zero or less changes nothing.
uint32_t CBandwidthEvaluator::Shade(uint32_t bandwidth, BandwidthState state) const {
  if (!IsAnySwitchOn(m_robust)) return bandwidth;
  const bool byDelay = (state & BANDWIDTH_BACKOFF_DELAY_CONTROLLER) && m_robust.delayShading > 0;
  const double shading = byDelay ? m_robust.delayShading : m_robust.reportedShading;
  return shading > 0 ? Scale(bandwidth, 1 - shading) : bandwidth;
}

void CBandwidthEvaluator::TraceAdjustment(uint32_t nowMs, BandwidthState state, uint32_t bandwidth,
                                          uint32_t reported, const Report& report) {
  // Has to be settled before the two members below change, as IsNews compares against them. They
  // move only with news, so the log interval runs from the last newsworthy report, not from the
  // last call.
  const bool isNews = IsNews(nowMs, state);
  if (isNews) {
    m_lastLoggedState = state;
    m_lastLogged.start(nowMs);
  }

  const TraceLevel level = isNews ? TraceLevel::Info : TraceLevel::Detail;
  // Returns before any of the text is built.
  if (!IsTraced(level)) return;
  TraceLine(level, m_logPrefix, kLumoTag, this)
      << "CBandwidthEvaluator::Adjustment, state = " << BandwidthStateToString(state)
      << ", bandwidth = " << BytesToBits(bandwidth) << ", reportedbw = " << BytesToBits(reported)
      << ", inputRate = " << BytesToBits(report.bandwidth)
      << ", receiveRate = " << BytesToBits(report.recvRate) << ", qdelay = " << report.qdelay
      << ", rtt = " << report.rtt << ", lossRatio = " << report.lossRate
      << ", bwe = " << m_estimateBps;
  // A downgrade always counts as news, so these ranges accompany a line at Info level.
  if ((state & kDowngrading) && m_networkMetricsEnabled) TraceRecentMetrics();
}

// Downgrades and an expired interval are always news. Otherwise the state must differ from the
// last logged one by more than a single low-send-rate or reach-max bit, and must not be an
// uneventful one.
bool CBandwidthEvaluator::IsNews(uint32_t nowMs, BandwidthState state) const {
  if ((state & kDowngrading) || m_lastLogged.overtime_mills(nowMs, m_logIntervalMs)) return true;
  // The exclusive or leaves just the bits that differ. Going from BANDWIDTH_UP to BANDWIDTH_UP
  // with BANDWIDTH_LOW_SENDRATE leaves only the latter and counts as a repeat.
  const BandwidthState change = state ^ m_lastLoggedState;
  const bool isRepeat =
      change == 0 || change == BANDWIDTH_LOW_SENDRATE || change == BANDWIDTH_REACH_MAX;
  return !isRepeat && std::ranges::count(kUneventfulStates, state) == 0;
}

void CBandwidthEvaluator::TraceRecentMetrics() const {
  const CSampleRing::MinAvgMax loss = m_networkMetrics.RecentLoss().GetMinAvgMax();
  LUMO_TRACE(Info, "CBandwidthEvaluator::Adjustment, bandwidth down, lossRatio = ["
                       << loss.min << "," << loss.mean << "," << loss.max << "]"
                       << ", rtt = " << WholeRangeText(m_networkMetrics.RecentRtt())
                       << ", qdelay = " << WholeRangeText(m_networkMetrics.RecentQdelay())
                       << ", receiveRate = " << WholeRangeText(m_networkMetrics.RecentRecvRate())
                       << " bwe = " << m_estimateBps);
}

// A null pointer is ignored, here and in the two getters below, and the caller gets no sign of it.
void CBandwidthEvaluator::GetStabilityMetrics(AggregateNetworkMetricStats* stats) {
  if (stats != nullptr) m_networkMetrics.Summarize(m_emulatorBandwidth, *stats);
}

void CBandwidthEvaluator::GetAggressiveSmoothness(std::vector<ConvergenceRecord>* records) {
  if (records != nullptr) m_networkMetrics.Stability().GetAggressiveSmoothness(*records);
}

void CBandwidthEvaluator::GetLastAdjustment(LastAdjustmentInfo* info) {
  if (info != nullptr) *info = m_lastAdjustmentInfo;
}

// Converts the four rates in the returned copy from bytes to bits; the other fields pass through
// unchanged. With the statistics disabled the metrics are returned as they came.
BandwidthMetrics CBandwidthEvaluator::GetAndResetBandwidthMetricsBps() {
  BandwidthMetrics metrics = GetAndResetBandwidthMetrics();
  if (!m_changeStats.IsEnabled()) return metrics;
  for (uint32_t* rate : {&metrics.minBandwidth, &metrics.maxBandwidth, &metrics.totalDecrease,
                         &metrics.totalIncrease}) {
    *rate = BytesToBits(*rate);
  }
  return metrics;
}

}  // namespace lumo
