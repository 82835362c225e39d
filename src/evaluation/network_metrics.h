#pragma once

#include <cstdint>
#include <string>

#include <lumo/evaluator_metrics.h>
#include <lumo/network_metric.h>

#include "evaluation/network_stability.h"
#include "foundations/running_stats.h"
#include "foundations/sample_ring.h"

namespace lumo {

/// The quality record of a connection. It takes rates in bytes per second, and keeps them in bits.
class CNetworkMetrics {
 public:
  /// Takes in one result of the evaluator.
  void Update(uint32_t nowMs, uint32_t bandwidth, const NetworkMonitorReport& report);

  /// Starts the statistics and the stability over. The latest values stay.
  void Reset();

  /// Fills all but the convergence records, and the emulator ratio only for a bandwidth above 0.
  void Summarize(uint64_t emulatorBandwidth, AggregateNetworkMetricStats& stats);

  CNetworkStability& Stability() { return m_stability; }

  // The latest values.
  const CSampleRing& RecentLoss() const { return m_recentLoss; }
  const CSampleRing& RecentRtt() const { return m_recentRtt; }
  const CSampleRing& RecentQdelay() const { return m_recentQdelay; }
  const CSampleRing& RecentRecvRate() const { return m_recentRecvRate; }

  void SetLogPrefix(const std::string& prefix) { m_stability.SetLogPrefix(prefix); }

 private:
  void UpdateStability(uint32_t nowMs, uint32_t bandwidthBps, uint32_t rttMs);

  CRunningStats m_bandwidth;
  CRunningStats m_recvRate;
  CRunningStats m_sendRate;
  CRunningStats m_loss;
  CRunningStats m_rtt;
  CRunningStats m_qdelay;

  CRunningStats m_bandwidthWindow;
  uint32_t m_windowStartMs = 0;  ///< 0 stands for none, and is replaced by the next result.
  CNetworkStability m_stability;
  uint32_t m_lastUpdateMs = 0;
  uint32_t m_lastRttMs = 0;

  CSampleRing m_recentLoss;
  CSampleRing m_recentRtt;
  CSampleRing m_recentQdelay;
  CSampleRing m_recentRecvRate;
};

}  // namespace lumo
