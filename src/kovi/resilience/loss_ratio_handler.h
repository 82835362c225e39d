#pragma once

#include <cstdint>
#include <optional>

#include "foundations/log_prefix.h"
#include "foundations/ring_buffer.h"

/// Tells from the loss ratio of each feedback whether loss has lasted long enough for FEC to go on,
/// or been absent long enough for it to go off.
class CLossRatioHandler final : public kovi::CLogPrefix {
 public:
  /// While the path is observed, only the run of loss-free feedbacks is kept up.
  void FeedbackReceived(float loss, uint32_t nowMs, bool observing);

  /// Takes a new peak at once, holds it for a while, and then sinks slowly.
  float GetLossRatio() const { return m_lossRatio; }

  bool IsLossLevelIncreased() const { return m_isLossLevelIncreased; }
  bool IsTimeToTurnOffFEC() const;

  /// With `applyFloor`, a turn-on interval shorter than the default counts as the default.
  bool IsTimeToTurnOnFEC(bool applyFloor) const;

  bool IsLossOngoing() const;

  /// Forgets the feedbacks, and keeps the settings.
  void Reset();

  void SetLossIntervalToTurnOffFec(uint32_t intervalMs);
  void SetLossIntervalToTurnOnFec(uint32_t intervalMs);
  void SetLossThresholdToTurnOnFec(float threshold);

 private:
  // In feedbacks.
  static constexpr size_t kHistoryLength = 100;
  static constexpr uint32_t kDefaultTurnOnCount = 10;
  static constexpr uint32_t kDefaultTurnOffCount = 120;

  bool IsLossy(float loss) const { return loss > m_lossThreshold; }
  void Remember(float loss);
  void FollowPeak(float loss, uint32_t nowMs);

  koviv2::RingBuffer<float> m_history{kHistoryLength};
  uint32_t m_lossCount = 0;    ///< Lossy feedbacks in the history.
  uint32_t m_zeroLossRef = 0;  ///< Feedbacks since the last lossy one.
  float m_lossRatio = 0;
  uint32_t m_peakMs = 0;
  std::optional<uint32_t> m_lastFeedbackMs;
  bool m_isLossLevelIncreased = false;

  uint32_t m_turnOnCount = kDefaultTurnOnCount;
  uint32_t m_turnOffCount = kDefaultTurnOffCount;
  float m_lossThreshold = 0;
};
