#pragma once

#include <cstdint>

#include "kovi/call/rotating_slots.h"

namespace kovi {

/// Estimates what the path carries. The estimate follows the receive rate up at once, and comes
/// down slowly while loss or delay stand above their base levels.
class LossRateFilter {
 public:
  /// An `rtt`, in 0.1 ms, of 0 is unknown.
  void Update(uint32_t nowMs, float loss, uint32_t receiveBps, uint32_t rtt);

  uint32_t GetRate() const { return m_rateBps; }

 private:
  static constexpr size_t kBaseLevelPeriods = 6;
  static constexpr size_t kRatePeriods = 3;

  void Start(uint32_t nowMs, float loss, uint32_t receiveBps);
  void UpdateSlowLoss(uint32_t elapsedMs, float retained);
  float GetBaseLoss() const;
  void ApproachRate(uint32_t targetBps, float retained);

  bool m_initialised = false;
  uint32_t m_lastMs = 0;
  uint32_t m_rateBps = 0;
  float m_smoothedLoss = 0;
  float m_slowLoss = 0;
  uint32_t m_belowSlowLossMs = 0;
  float m_smoothedRtt = 0;
  WindowedMaxFilter<float, kBaseLevelPeriods> m_slowLossMaxima;
  WindowedMaxFilter<float, kBaseLevelPeriods> m_rttMaxima;
  WindowedMaxFilter<uint32_t, kRatePeriods> m_rateMaxima;
};

}  // namespace kovi
