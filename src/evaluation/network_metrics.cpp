/*
 * Keeps running statistics of the evaluator's results and sums them up on request. Update converts
 * the rates to bits, feeds the long-term statistics and the stability measurement, and stores the
 * latest values in rings that Reset leaves alone. Summarize reads the statistics and asks the
 * stability for its ratio as of the last update.
 */
#include "evaluation/network_metrics.h"

#include "foundations/arithmetic.h"

namespace lumo {
namespace {

/// The bandwidth's deviation is measured over windows of this length.
constexpr uint32_t kWindowMs = 3000;

StatisticsSummary SummaryOf(const CRunningStats& stats) {
  const double mean = stats.Mean();
  const double deviation = stats.StandardDeviation();
  // A mean of 0, as for a call without loss, would otherwise divide by zero.
  return {.quantiles = {stats.Quantiles().begin(), stats.Quantiles().end()},
          .mean = mean,
          .standardDeviation = deviation,
          .relativeDeviation = mean != 0 ? deviation / mean : 0};
}

}  // namespace

void CNetworkMetrics::Update(uint32_t nowMs, uint32_t bandwidth,
                             const NetworkMonitorReport& report) {
  const uint32_t bandwidthBps = BytesToBits(bandwidth);
  const uint32_t recvBps = BytesToBits(report.recvRate);

  // Values are matched to statistics by position, so both lists must keep the same order.
  CRunningStats::PushEach<6>(
      {&m_bandwidth, &m_recvRate, &m_sendRate, &m_loss, &m_rtt, &m_qdelay},
      {static_cast<double>(bandwidthBps), static_cast<double>(recvBps),
       static_cast<double>(BytesToBits(report.sendRate)), static_cast<double>(report.lossRate),
       static_cast<double>(report.rtt), static_cast<double>(report.qdelay)});

  UpdateStability(nowMs, bandwidthBps, report.rtt);

  m_recentLoss.Push(report.lossRate);
  m_recentRtt.Push(static_cast<float>(report.rtt));
  m_recentQdelay.Push(static_cast<float>(report.qdelay));
  m_recentRecvRate.Push(static_cast<float>(recvBps));
}

void CNetworkMetrics::Reset() {
  for (CRunningStats* stats :
       {&m_bandwidth, &m_recvRate, &m_sendRate, &m_loss, &m_rtt, &m_qdelay, &m_bandwidthWindow}) {
    stats->Reset();
  }
  m_stability.Reset();
}

void CNetworkMetrics::Summarize(uint64_t emulatorBandwidth, AggregateNetworkMetricStats& stats) {
  stats.bandwidth = SummaryOf(m_bandwidth);
  stats.recvRate = SummaryOf(m_recvRate);
  stats.sendRate = SummaryOf(m_sendRate);
  stats.lossRatio = SummaryOf(m_loss);
  stats.rtt = SummaryOf(m_rtt);
  stats.qdelay = SummaryOf(m_qdelay);
  // Time since the last result is not counted, as nothing is known about it.
  stats.stabilityRatio = m_stability.GetStabilityRatio(m_lastUpdateMs, m_bandwidth, m_lastRttMs);
  if (emulatorBandwidth != 0) {
    // The emulator's bandwidth comes in bytes: 125,000 becomes 1,000,000 bits, and a median of
    // 800,000 gives 0.8.
    const float emulatorBps = static_cast<float>(emulatorBandwidth) * kBitsPerByte;
    stats.emulatorRatio = static_cast<float>(m_bandwidth.Median()) / emulatorBps;
  }
}

void CNetworkMetrics::UpdateStability(uint32_t nowMs, uint32_t bandwidthBps, uint32_t rttMs) {
  if (m_windowStartMs == 0) m_windowStartMs = nowMs;
  m_lastUpdateMs = nowMs;
  m_lastRttMs = rttMs;
  // CalStability takes the newest bandwidth from the window, so the push must come first.
  m_bandwidthWindow.Push(bandwidthBps);
  m_stability.CalStability(nowMs, m_bandwidthWindow, rttMs);

  // Windows follow one another without overlap. With results every 500 ms from 1000 on, the one at
  // 4000 is still measured with its window, and the one at 4500 opens the next.
  if (nowMs - m_windowStartMs >= kWindowMs) {
    m_bandwidthWindow.Reset();
    m_windowStartMs = nowMs;
  }
}

}  // namespace lumo
