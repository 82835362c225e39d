#pragma once

#include <cstdint>
#include <optional>

#include "foundations/log_prefix.h"
#include "foundations/ring_buffer.h"
#include "foundations/running_stats.h"
#include "foundations/sample_ring.h"
#include "foundations/tick_timer.h"
#include "kovi/resilience/fec_ctrl_interface.h"
#include "kovi/resilience/feedback.h"

/// Tells from the receiver's FEC statistics whether FEC helps, how long the loss bursts are, and
/// whether FEC is still needed.
class CFecFBHandler final : public kovi::CLogPrefix {
 public:
  /// In packets, and at least 1.
  struct BurstLength {
    uint8_t largest = 1;  ///< Of the recent feedbacks.
    uint8_t typical = 1;  ///< The upper quartile of all since the last reset.
  };

  CFecFBHandler();

  /// The bursts of a path that is being observed are not recorded.
  void FeedbackReceived(const kovi::FecFeedbackStats& stats, uint32_t nowMs, bool observing);

  /// Nothing while no bursts are recorded, or the feedback has expired.
  std::optional<BurstLength> GetBurstLength(uint32_t nowMs) const;

  FecEffect IsFecTakingEffect() const;
  bool IsFeedbackExpired(uint32_t nowMs) const;
  bool IsTimeToTurnOffFEC(uint32_t nowMs) const;

  /// Forgets the feedbacks, and keeps the settings.
  void Reset();
  void ResetBurstHistory();

  void SetLossIntervalToTurnOffFec(uint32_t intervalMs);
  void SetLossThresholdToTurnOnFec(float threshold);

 private:
  static constexpr size_t kBurstHistoryLength = 60;
  static constexpr uint32_t kMaxLossFixedCount = 3;
  static constexpr uint32_t kDefaultZeroLossIntervalSec = 30;

  void RateRepair(const kovi::FecFeedbackStats& stats);

  CRunningStats m_burstStats;
  koviv2::RingBuffer<uint8_t> m_bursts{kBurstHistoryLength};
  tick_timer m_lastFeedbackTimer;
  tick_timer m_lastLossTimer;
  uint32_t m_zeroLossRef = 0;  ///< Feedbacks since the last lossy one.

  /// Rises with each loss that FEC more than halved, and falls with each other one.
  uint32_t m_lossFixedCount = kMaxLossFixedCount;
  lumo::CSampleRing m_lossBefore;
  lumo::CSampleRing m_lossAfter;

  uint32_t m_zeroLossIntervalSec = kDefaultZeroLossIntervalSec;
  float m_lossThreshold = 0;
};
