#pragma once

#include <cstdint>

#include "kovi/estimator/time_buckets.h"

namespace koviv2 {

struct LossEventCount {
  uint32_t packets = 0;  ///< Received.
  uint32_t lost = 0;
  uint32_t events = 0;

  uint32_t total() const { return lumo::SaturatingAdd(packets, lost); }
  double lossFraction() const { return packets == 0 ? 0 : static_cast<double>(lost) / total(); }
};

/// Counts the losses of the last five seconds, and the events that they came in.
class LossEventWindow {
 public:
  /// One event covers up to this many packets lost in a row; at least 1.
  explicit LossEventWindow(int32_t maxConsecutiveLoss);

  /// A packet that arrived, and how many were lost just before it. A negative number stands for a
  /// late packet that had been counted as lost: that takes back the loss, but not its event.
  void add(uint64_t nowNs, int32_t lost);

  /// Over the window that ends at the last addition. Without losses there are no events.
  LossEventCount count(int64_t windowNs) const;

 private:
  void takeBackLoss(uint64_t nowNs);

  uint32_t m_maxConsecutiveLoss;
  TimeBuckets<LossEventCount> m_buckets;
};

}  // namespace koviv2
