/*
 * Follows the bandwidth's deviation through three states to split time into convergence and
 * stability. CalStability must see every result in order: low deviation leads to ST_LOW_DEV, and
 * to ST_STABLE once it has lasted long enough, while high deviation leads back to ST_INIT. Times
 * are added to the totals only when a stable stretch ends, so GetStabilityRatio adds the running
 * part itself without storing it. Both paths report the convergence through ReportConvergence,
 * which also appends a record.
 */
#include "evaluation/network_stability.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {

void CNetworkStability::SetLogPrefix(const std::string& prefix) {
  CLogPrefix::SetLogPrefix(prefix);
  m_trendDetector.SetLogPrefix(prefix);
}

void CNetworkStability::CalStability(uint32_t nowMs, const CRunningStats& window, uint32_t rttMs) {
  // The first result only sets the reference points; it is then judged like the others and may
  // already count as low deviation.
  if (!m_progress.started) {
    m_progress.started = true;
    StartTrend(nowMs, window);
    m_trendDetector.Start(window.Last());
  }
  m_trendDetector.Push(window.Last());

  const double deviation = window.StandardDeviation();
  LUMO_TRACE(Detail,
             "CNetworkStability::CalStability: runningStats.StandardDeviation() = " << deviation);
  const bool steady = deviation <= m_stableDeviationBps;

  if (m_progress.state == ST_INIT) {
    if (!steady) return;
    m_progress.lowDevStartMs = nowMs;
    MoveTo(ST_LOW_DEV);
  } else if (!steady) {
    // The stretch is added before MoveTo, which logs the totals. Leaving ST_LOW_DEV adds nothing:
    // the trend keeps its start, so a brief calm remains part of the convergence.
    if (m_progress.state == ST_STABLE) EndStableStretch(nowMs, window, rttMs);
    MoveTo(ST_INIT);
  } else if (m_progress.state == ST_LOW_DEV &&
             nowMs - m_progress.lowDevStartMs >= m_stableDurationMs) {
    MoveTo(ST_STABLE);
  }
}

float CNetworkStability::GetStabilityRatio(uint32_t nowMs, const CRunningStats& bandwidth,
                                           uint32_t rttMs) {
  // A stable stretch counts from the moment the deviation became low, not from when ST_STABLE was
  // reached. In the other states all time since the trend began is convergence.
  const uint32_t convergedAtMs = m_progress.state == ST_STABLE ? m_progress.lowDevStartMs : nowMs;
  const uint32_t convergeMs =
      SaturatingAdd(m_progress.m_convergeTime, ReportConvergence(convergedAtMs, bandwidth, rttMs));
  const uint32_t stableMs = SaturatingAdd(m_progress.m_stableTime, nowMs - convergedAtMs);
  LUMO_TRACE(Detail, "CNetworkStability::GetStabilityRatio: stableTime = "
                         << stableMs << ", m_stableTime = " << m_progress.m_stableTime
                         << ", convergeTime = " << convergeMs
                         << ", m_convergeTime = " << m_progress.m_convergeTime);
  // Without stable time the ratio is 0, which also avoids dividing 0 by 0.
  if (stableMs == 0) return 0;
  // The sum is 64 bits wide because both times may be saturated. With 8000 ms stable and 4000 ms
  // converging the ratio is about 0.67.
  return static_cast<float>(stableMs) / static_cast<float>(uint64_t{stableMs} + convergeMs);
}

void CNetworkStability::GetAggressiveSmoothness(std::vector<ConvergenceRecord>& records) const {
  LUMO_TRACE(Info, "CNetworkStability::GetAggressiveSmoothness: m_aggressiveSmoothness.size() = "
                       << m_aggressiveSmoothness.size());
  records.insert(records.end(), m_aggressiveSmoothness.begin(), m_aggressiveSmoothness.end());
}

void CNetworkStability::StartTrend(uint32_t nowMs, const CRunningStats& window) {
  m_progress.trendStartMs = nowMs;
  m_progress.trendStartMedian = window.Median();
  m_progress.trendStartSample = window.Last();
}

void CNetworkStability::EndStableStretch(uint32_t nowMs, const CRunningStats& window,
                                         uint32_t rttMs) {
  // This needs the old trend start, so StartTrend comes last. With a trend from 1000, low
  // deviation from 3000 and its end at 11000, 2000 ms go to convergence and 8000 ms to stability,
  // and a new trend starts at 11000.
  const uint32_t convergeMs = ReportConvergence(m_progress.lowDevStartMs, window, rttMs);
  m_progress.m_convergeTime = SaturatingAdd(m_progress.m_convergeTime, convergeMs);
  m_progress.m_stableTime =
      SaturatingAdd(m_progress.m_stableTime, nowMs - m_progress.lowDevStartMs);
  StartTrend(nowMs, window);
}

void CNetworkStability::MoveTo(State state) {
  // Indexed by State, so the names must keep the order of the enum.
  static constexpr const char* kNames[] = {"ST_INIT", "ST_LOW_DEV", "ST_STABLE"};
  LUMO_TRACE(Detail, "CNetworkStability::CalStability: "
                         << kNames[m_progress.state] << " --> " << kNames[state]
                         << ", m_stableTime =  " << m_progress.m_stableTime
                         << ", m_convergeTime = " << m_progress.m_convergeTime);
  m_progress.state = state;
}

/// Answers the time from the start of the trend to `endMs`. A trend that took none is not reported.
uint32_t CNetworkStability::ReportConvergence(uint32_t endMs, const CRunningStats& bandwidth,
                                              uint32_t rttMs) {
  // The end is never before the start here: a stable stretch has its low deviation set at or after
  // the start of its trend.
  const uint32_t timeCostMs = endMs - m_progress.trendStartMs;
  if (timeCostMs != 0) {
    PrintConvergeTrend(bandwidth.Median(), m_progress.trendStartMedian, timeCostMs);
    RecordAggressiveSmoothness(bandwidth.Last(), rttMs, timeCostMs);
  }
  return timeCostMs;
}

void CNetworkStability::PrintConvergeTrend(double currentMedian, double startMedian,
                                           uint32_t timeCostMs) const {
  const char* trend = currentMedian > startMedian   ? "upgrading"
                      : currentMedian < startMedian ? "downgrading"
                                                    : "No trend";
  LUMO_TRACE(Debug, "CNetworkMetrics::PrintConvergeTrend, "
                        << trend << ", time_cost = " << timeCostMs << ", startMedian = "
                        << startMedian << ", currentMedian = " << currentMedian
                        << ", gap = " << std::abs(currentMedian - startMedian));
}

/// A convergence lasts until the deviation last became low. While that has not happened since the
/// trend began, it has lasted for all of `timeCostMs`.
void CNetworkStability::RecordAggressiveSmoothness(double current, uint32_t rttMs,
                                                   uint32_t timeCostMs) {
  // If the low deviation dates from before this trend, the unsigned difference wraps to a huge
  // number and the minimum picks the whole time: 12000 - 20000 gives 4,294,959,296. With 23000
  // instead, the duration is 3000.
  const uint32_t durationMs =
      std::min(m_progress.lowDevStartMs - m_progress.trendStartMs, timeCostMs);
  // Deviation that was low from the trend's first result leaves no duration to divide by, and no
  // record.
  if (durationMs == 0) return;
  const double start = m_progress.trendStartSample;
  // Smoothness is the change in bandwidth per round trip: from 1,000,000 to 1,600,000 in 3000 ms
  // at an RTT of 50 ms gives 10,000.
  m_aggressiveSmoothness.push_back({.trend = m_trendDetector.getTrend(),
                                    .durationMs = durationMs,
                                    .startBandwidth = start,
                                    .currentBandwidth = current,
                                    .smoothness = std::abs(current - start) * rttMs / durationMs});
}

}  // namespace lumo
