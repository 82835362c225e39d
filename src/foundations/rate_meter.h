#pragma once

#include <array>
#include <cstdint>

#include "foundations/log_prefix.h"

namespace kovi {

/// Turns lengths and their times into a rate per second over a short sliding window. Measuring 1
/// for each packet gives packets per second.
class CRateMeter final : public CLogPrefix {
 public:
  /// The window is never shorter than 100 ms.
  explicit CRateMeter(float windowSec);

  /// A time that has gone back makes the meter start over.
  void measure(uint32_t length, uint32_t nowMs);

  uint32_t getRate(uint32_t nowMs) const;

 private:
  static constexpr uint32_t kBucketCount = 10;
  static constexpr uint32_t kShortestSpanMs = 10;

  struct Bucket {
    uint32_t firstLength = 0;  ///< Of the measurement that opened it. 0 hides the bucket.
    uint32_t bytes = 0;
    uint32_t startMs = 0;
  };

  std::array<Bucket, kBucketCount> m_buckets;
  uint32_t m_currPos = 0;
  bool m_started = false;
  uint32_t m_spanMs = kShortestSpanMs;
  uint32_t m_windowMs = kShortestSpanMs * kBucketCount;
};

}  // namespace kovi
