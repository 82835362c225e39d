#pragma once

#include <cstdint>

/// A stopwatch of one word over the caller's millisecond tick. It measures up to 2^31 - 1 ms
/// across the wrap of the tick. Until it is started, every limit counts as long past.
class tick_timer {
 public:
  constexpr void reset() { m_start = kNotStarted; }
  constexpr void start(uint32_t nowMs) { m_start = nowMs & kTickMask; }
  constexpr bool started() const { return (m_start & kNotStarted) == 0; }

  constexpr uint32_t elapsed_mills(uint32_t nowMs) const {
    return started() ? (nowMs - m_start) & kTickMask : UINT32_MAX;
  }
  constexpr uint32_t elapsed_sec(uint32_t nowMs) const { return elapsed_mills(nowMs) / 1000; }

  constexpr bool overtime_mills(uint32_t nowMs, uint32_t limitMs) const {
    return elapsed_mills(nowMs) >= limitMs;
  }
  constexpr bool overtime_sec(uint32_t nowMs, uint32_t limitSec) const {
    return elapsed_sec(nowMs) >= limitSec;
  }

 private:
  static constexpr uint32_t kNotStarted = 0x80000000;
  static constexpr uint32_t kTickMask = 0x7FFFFFFF;

  uint32_t m_start = kNotStarted;
};
