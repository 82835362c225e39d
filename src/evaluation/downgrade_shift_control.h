#pragma once

#include <cstdint>
#include <optional>

#include "evaluation/downgrade_control.h"

namespace lumo {

/// Walks toward the target in shifts, about a round trip apart, each covering twice the share of
/// the gap that the one before did: with three levels a quarter, a half, and all of it.
class CDowngradeShiftControl final : public CDowngradeControl {
 public:
  static constexpr uint32_t kDefaultShiftCount = 3;

  explicit CDowngradeShiftControl(uint32_t shiftCount = kDefaultShiftCount)
      : m_shiftCnt(shiftCount) {}

  bool IsTimeToShift(uint32_t nowMs, uint32_t rttMs) override;
  uint32_t GetBandwidthEstimation(uint32_t nowMs, uint32_t bandwidth, uint32_t target) override;
  DowngradeShiftInfo GetShiftInfo() const override;
  bool IsAtBottom() const override { return m_shiftLevel == m_shiftCnt; }
  void SetMaxShiftLevel(uint32_t level) override { m_shiftCnt = level; }

 private:
  void UpdateShiftLevel(uint32_t nowMs);

  uint32_t m_shiftCnt;
  uint32_t m_shiftLevel = 0;
  std::optional<uint32_t> m_lastShiftMs;
  uint32_t m_lastRttMs = 0;
  uint32_t m_timeGapMs = 0;
  uint32_t m_bandwidthStep = 0;
};

}  // namespace lumo
