#pragma once

#include <cstdint>
#include <optional>

#include <lumo/bandwidth_state.h>

#include "foundations/log_prefix.h"
#include "foundations/running_stats.h"
#include "foundations/tick_timer.h"

namespace lumo {

/// Finds a lossy link: one whose loss does not fall when the bandwidth does. It watches the
/// downgrades that a loss trigger sets off, and remembers where they began.
class CInherentLossDetector : public kovi::CLogPrefix {
 public:
  enum DETECTION_STATE {
    IDLE,
    DETECTING,
    FINISHED,   ///< There is a result, until Reset.
    ADJUSTOFF,  ///< The link is lossy, and the bandwidth is to be left alone.
  };

  /// Takes in one evaluation.
  void Update(uint32_t nowMs, float lossRate, float smoothedLossRate, BandwidthState state,
              bool atMinimum);

  /// Whether the detection allows one more downgrade.
  bool IsTimeToTurnDown(uint32_t nowMs, BandwidthState state) const;

  /// Notes the values before a downgrade.
  void TakeSnapshot(uint32_t nowMs, uint32_t bandwidth, uint32_t congestLevel);

  // The values before the detection's first downgrade; nothing, and a warning, if it had none.
  std::optional<uint32_t> RestoreBandwidth() const;
  std::optional<uint32_t> RestoreCongLevel() const;

  /// Ends the detection: in ADJUSTOFF if it has just found a lossy link, and otherwise in IDLE.
  void Reset();

  /// Leaves ADJUSTOFF.
  void EnableAdjust();

  DETECTION_STATE State() const { return m_detectionState; }
  bool FoundLossyLink() const {
    return m_detectionState == FINISHED && m_detectionResult == Result::LossyLink;
  }

  bool IsEnabled() const { return m_enableInherentLossDetect; }

  /// Switching it off forgets what it has found, which nothing would revise any more.
  void Enable(bool enable);

  void SetHighestShiftLevel(bool atBottom) { m_highestShiftLevel = atBottom; }
  void SetMaxSnapshotCount(uint32_t count) { m_maxSnapshotCnt = count; }

 private:
  enum class Result { HasEffect, LossyLink };

  struct AdjustSnapshot {
    uint32_t m_bandwidth = 0;
    uint32_t m_congestLevel = 0;
    float m_loss = 0;  ///< The highest median loss of any step.
  };

  void StartDetection(uint32_t nowMs, float lossRate);
  void Detect(uint32_t nowMs, float lossRate);
  void Conclude(float lossRate);
  void WatchLossyLink(float avgLossRate);
  void RestartSampling(uint32_t nowMs);
  bool IsLossLowEnough() const;

  bool m_enableInherentLossDetect = true;
  uint32_t m_maxSnapshotCnt = 12;
  DETECTION_STATE m_detectionState = IDLE;
  Result m_detectionResult = Result::HasEffect;
  float m_inherentLoss = 0;  ///< Of the lossy link; 0 until it has been measured.

  // The running detection.
  AdjustSnapshot m_adjustSnapshot;
  uint32_t m_downgradeCnt = 0;  ///< The first downgrade counts twice.
  uint32_t m_lastBandwidth = 0;
  bool m_highestShiftLevel = false;
  tick_timer m_detectTimer;
  tick_timer m_snapshotTimer;

  // The loss since its latest downgrade.
  CRunningStats m_lossStats;
  tick_timer m_sampleTimer;
};

}  // namespace lumo
