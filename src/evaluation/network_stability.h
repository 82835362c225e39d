#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lumo/evaluator_metrics.h>

#include "evaluation/trend_detector.h"
#include "foundations/log_prefix.h"
#include "foundations/running_stats.h"

namespace lumo {

/// Divides a call's time into stable stretches, in which the bandwidth hardly deviates, and the
/// convergences between them. Bandwidths are in bits per second.
class CNetworkStability : public kovi::CLogPrefix {
 public:
  void SetLogPrefix(const std::string& prefix) override;
  void SetStableDuration(uint32_t durationMs) { m_stableDurationMs = durationMs; }
  void SetStableDeviation(float deviationBps) { m_stableDeviationBps = deviationBps; }

  /// `window` holds the recent bandwidths, up to the one of `nowMs`.
  void CalStability(uint32_t nowMs, const CRunningStats& window, uint32_t rttMs);

  /// The share of the time up to `nowMs` that was stable. It records the latest convergence as it
  /// stands, each time that it is asked.
  float GetStabilityRatio(uint32_t nowMs, const CRunningStats& bandwidth, uint32_t rttMs);

  /// Appends all records.
  void GetAggressiveSmoothness(std::vector<ConvergenceRecord>& records) const;

  /// Starts the times over. The records and the thresholds stay.
  void Reset() { m_progress = {}; }

 private:
  enum State { ST_INIT, ST_LOW_DEV, ST_STABLE };

  struct Progress {
    State state = ST_INIT;
    bool started = false;
    uint32_t m_stableTime = 0;    ///< In ms, of the stretches that have ended.
    uint32_t m_convergeTime = 0;  ///< In ms, of the convergences that led to them.
    uint32_t lowDevStartMs = 0;
    uint32_t trendStartMs = 0;
    double trendStartMedian = 0;
    double trendStartSample = 0;
  };

  void StartTrend(uint32_t nowMs, const CRunningStats& window);
  void EndStableStretch(uint32_t nowMs, const CRunningStats& window, uint32_t rttMs);
  void MoveTo(State state);
  uint32_t ReportConvergence(uint32_t endMs, const CRunningStats& bandwidth, uint32_t rttMs);
  void PrintConvergeTrend(double currentMedian, double startMedian, uint32_t timeCostMs) const;
  void RecordAggressiveSmoothness(double current, uint32_t rttMs, uint32_t timeCostMs);

  uint32_t m_stableDurationMs = 5000;
  float m_stableDeviationBps = 15360;
  Progress m_progress;
  CTrendDetector m_trendDetector;
  std::vector<ConvergenceRecord> m_aggressiveSmoothness;
};

}  // namespace lumo
