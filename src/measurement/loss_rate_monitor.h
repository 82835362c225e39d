#pragma once

#include <cstdint>

#include <lumo/bandwidth_state.h>
#include <lumo/network_monitor.h>

#include "foundations/log_prefix.h"
#include "foundations/tick_timer.h"
#include "measurement/traffic_window.h"

namespace lumo {

/// Decides whether the reported loss is congestion: by a score of the records above and below a
/// threshold, or by Z-tests on windows of traffic.
class CLossRateMonitor final : public kovi::CLogPrefix {
 public:
  enum State : uint32_t {
    INIT = 0,
    ALLEVIATED = 1,
    INCREASE = 2,
    CONGESTION = 3,
  };

  /// `lossRate` lies within 0 to 1; `recvRate` is in bytes per second.
  void Update(uint32_t nowMs, float lossRate, uint32_t recvRate);

  /// The evidence of the Z-test is dropped only after a downgrade.
  void Reset(BandwidthState actedOn);

  State GetState() const { return m_state; }
  float GetAvgLossRate() const { return m_avgLossRate; }
  float GetThreshold() const { return m_lossRateThreshold; }

  void SetThreshold(float lossRate) { m_lossRateThreshold = lossRate; }
  void SetConfig(const LossRateMonitorConfig& config);
  void SetScoreLowerBound(int32_t score) { m_scoreLowerBound = score; }
  void SetScoreUpperBound(int32_t score);

  /// Congestion that comes back soon is then found with a lower score.
  void EnableInsensitive() { m_insensitive = true; }

 private:
  static constexpr float kDefaultThreshold = 0.1f;
  static constexpr int32_t kDefaultScoreLowerBound = 5;
  static constexpr int32_t kDefaultScoreUpperBound = 12;

  struct ZTest;

  void UpdateScoreDetector(uint32_t nowMs, float lossRate);
  void Score(float lossRate);
  void JudgeLossyRun(uint32_t nowMs);
  void ReduceUpperBound(uint32_t nowMs);

  void UpdateZTestDetector(uint32_t nowMs, float lossRate, uint32_t recvRate);
  ZTest TestWindow() const;
  void CountTest(uint32_t nowMs, const ZTest& test);
  void CloseWindow(uint32_t nowMs);
  bool HasFewFailures() const { return m_failureCount <= m_config.maxFailures / 2U; }

  LossRateMonitorConfig m_config;
  float m_lossRateThreshold = kDefaultThreshold;
  State m_state = INIT;
  float m_avgLossRate = 0;
  bool m_hasAverage = false;

  // The score detector. The score is the run of good records or, when negative, of lossy ones.
  int64_t m_score = 0;
  int32_t m_scoreLowerBound = kDefaultScoreLowerBound;
  int32_t m_scoreUpperBound = kDefaultScoreUpperBound;
  int32_t m_currentUpperBound = kDefaultScoreUpperBound;
  bool m_insensitive = false;
  uint32_t m_reductionStartMs = 0;

  // The Z-test detector.
  TrafficWindow m_window;
  CReferenceWindows m_referenceWindows;
  uint32_t m_failureCount = 0;
  tick_timer m_alleviateTimer;
};

}  // namespace lumo
