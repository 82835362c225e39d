#pragma once

#include <cstddef>
#include <cstdint>

#include "foundations/arithmetic.h"
#include "kovi/estimator/time_buckets.h"

namespace koviv2 {

/// Turns bytes and their times into kbit/s over a window that the reader chooses.
class RateWindow {
 public:
  explicit RateWindow(size_t bucketCount) : m_buckets(bucketCount) {}

  void add(uint64_t nowNs, uint32_t bytes) {
    uint32_t& total = m_buckets.countsFor(nowNs);
    total = lumo::SaturatingAdd(total, bytes);
  }

  /// The bytes are spread over at least half of the window, so a young stream reads low.
  uint32_t getRate(uint64_t nowNs, int64_t windowNs) const;

  /// The rate as it stood at the last addition.
  uint32_t getLastRate(int64_t windowNs) const {
    return getRate(m_buckets.lastAdditionNs(), windowNs);
  }

 private:
  TimeBuckets<uint32_t> m_buckets;
};

}  // namespace koviv2
