#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "evaluation/downgrade_control.h"
#include "evaluation/downgrade_shift_control.h"

namespace lumo {

/// Shifts down to the bottom first. A large drop after that may be a passing outage, so it holds
/// the bandwidth for some seconds, and then settles just below the best receive rate that it saw.
class CDeferDowngradeControl final : public CDowngradeControl {
 public:
  void SetLogPrefix(const std::string& prefix) override;
  bool IsTimeToShift(uint32_t nowMs, uint32_t rttMs) override;
  void Reset() override;
  void UpdateMetrics(const NetworkMonitorReport& report) override;
  uint32_t GetBandwidthEstimation(uint32_t nowMs, uint32_t bandwidth, uint32_t target) override;
  DowngradeShiftInfo GetShiftInfo() const override;
  bool IsAtBottom() const override;

 private:
  enum State { SHIFT_INIT, SHIFT_WAITING, DEFER_WAITING };

  uint32_t Handle(uint32_t nowMs, uint32_t bandwidth, uint32_t target);
  uint32_t HandleShiftInit(uint32_t nowMs, uint32_t bandwidth, uint32_t target);
  uint32_t HandleShiftWaiting(uint32_t nowMs, uint32_t bandwidth, uint32_t target);
  uint32_t HandleDeferWaiting(uint32_t nowMs, uint32_t bandwidth, uint32_t target);
  uint32_t Shift(uint32_t nowMs, uint32_t bandwidth, uint32_t target);
  void RecordEstimate(uint32_t nowMs, uint32_t bandwidth, uint32_t estimate);

  CDowngradeShiftControl m_shiftControl;
  State m_state = SHIFT_INIT;
  uint32_t m_lastRecvRate = 0;

  // The running deferral.
  uint32_t m_deferStartMs = 0;
  uint32_t m_bestRecvRate = 0;

  // The latest estimate.
  State m_estimateState = SHIFT_INIT;
  std::optional<uint32_t> m_lastShiftMs;
  uint32_t m_timeGapMs = 0;
  uint32_t m_bandwidthStep = 0;
};

}  // namespace lumo
