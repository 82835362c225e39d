#pragma once

#include <cstdint>

#include <lumo/network_metric.h>

#include "foundations/log_prefix.h"

namespace lumo {

/// The latest shift of a downgrade control.
struct DowngradeShiftInfo {
  uint32_t timeGap = 0;        ///< Since the shift before, in ms.
  uint32_t bandwidthStep = 0;  ///< Bits per second.
  uint32_t shiftLevel = 0;
};

/// Decides when a UDP downgrade moves toward its target, and how far.
class CDowngradeControl : public kovi::CLogPrefix {
 public:
  /// Whether the last shift has had the time to take effect.
  virtual bool IsTimeToShift(uint32_t nowMs, uint32_t rttMs) = 0;

  /// The bandwidth has gone up again.
  virtual void Reset() {}

  /// Sees the report of every evaluation, before its decision.
  virtual void UpdateMetrics(const NetworkMonitorReport& /*report*/) {}

  /// The bandwidth that follows `bandwidth` on the way to `target`.
  virtual uint32_t GetBandwidthEstimation(uint32_t nowMs, uint32_t bandwidth, uint32_t target) = 0;

  virtual DowngradeShiftInfo GetShiftInfo() const = 0;

  /// Whether shifts now go all the way to their target.
  virtual bool IsAtBottom() const = 0;

  /// For a control whose number of shifts may be chosen.
  virtual void SetMaxShiftLevel(uint32_t /*level*/) {}
};

}  // namespace lumo
