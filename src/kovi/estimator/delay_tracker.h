#pragma once

#include <cstdint>

#include "foundations/ring_buffer.h"

namespace koviv2 {

/// The queuing delay of one stream: how far its one-way delay lies above the least of recent times.
class DelayTracker {
 public:
  DelayTracker();

  void update(uint64_t sendUs, uint64_t receiveUs);

  /// In µs, over the packets sent in about the last 30 ms of sending; 0 without any.
  int64_t average() const;

 private:
  struct Bucket {
    uint64_t startUs = 0;
    int64_t totalDelayUs = 0;
    uint32_t count = 0;
  };

  void refreshBase(uint64_t sendUs, int64_t oneWayUs);
  void addDelay(uint64_t sendUs, int64_t delayUs);

  // One-way delays. The least of one window is the base of the next.
  int64_t m_baseUs = 0;
  int64_t m_windowMinUs = 0;
  uint64_t m_windowStartUs = 0;

  RingBuffer<Bucket> m_buckets;
};

}  // namespace koviv2
