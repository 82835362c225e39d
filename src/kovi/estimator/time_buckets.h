#pragma once

#include <cstddef>
#include <cstdint>

#include "foundations/ring_buffer.h"
#include "kovi/estimator/units.h"

namespace koviv2 {

/// Counts of some kind over recent time, in buckets of about 100 ms. A bucket starts at the last
/// addition to the one before it, so that what it counts came within its span.
template <typename Counts>
class TimeBuckets {
 public:
  struct Bucket {
    uint64_t startNs = 0;
    Counts counts{};
  };

  explicit TimeBuckets(size_t capacity) : m_buckets(capacity) {}

  bool empty() const { return m_buckets.empty(); }
  size_t size() const { return m_buckets.size(); }
  uint64_t lastAdditionNs() const { return m_lastAdditionNs; }

  /// Index 0 is the oldest.
  Bucket& operator[](size_t index) { return m_buckets[index]; }
  const Bucket& operator[](size_t index) const { return m_buckets[index]; }

  /// Whether an addition at this time still goes into the newest bucket, which must exist.
  bool isNewestOpen(uint64_t nowNs) const {
    return since(m_buckets.back().startNs, nowNs) < kBucketNs;
  }

  /// The counts that an addition at this time goes into, which are then the newest.
  Counts& countsFor(uint64_t nowNs) {
    if (empty()) {
      m_buckets.push_back({nowNs - kFirstLeadNs});
    } else if (!isNewestOpen(nowNs)) {
      m_buckets.push_back({m_lastAdditionNs});
    }
    m_lastAdditionNs = nowNs;
    return m_buckets.back().counts;
  }

  /// The first of the buckets that cover the window; `size()` when there is none.
  size_t firstInWindow(uint64_t nowNs, int64_t windowNs) const {
    const size_t first = firstNotOlderThan(nowNs, windowNs + kBucketNs);
    const bool takesOneMore = first != 0 && first != size() && ageNs(first, nowNs) > kBucketNs;
    return takesOneMore ? first - 1 : first;
  }

  int64_t ageNs(size_t index, uint64_t nowNs) const {
    return since(m_buckets[index].startNs, nowNs);
  }

 private:
  static constexpr int64_t kBucketNs = 100 * kNsPerMs;

  /// The very first addition is taken to have gathered for this long.
  static constexpr int64_t kFirstLeadNs = 10 * kNsPerMs;

  /// A binary search of our own, because times from a peer need not be in order.
  size_t firstNotOlderThan(uint64_t nowNs, int64_t limitNs) const {
    size_t low = 0;
    for (size_t high = size(); low < high;) {
      const size_t middle = (low + high) / 2;
      if (ageNs(middle, nowNs) > limitNs) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  RingBuffer<Bucket> m_buckets;
  uint64_t m_lastAdditionNs = 0;
};

}  // namespace koviv2
