#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "foundations/arithmetic.h"

namespace kovi {

/// One value for each of the last few periods of five seconds.
template <typename T, size_t kSlotCount>
class RotatingSlots {
 public:
  void Restart(uint32_t nowMs, T value = 0) {
    m_slots.fill(value);
    m_lastMs = nowMs;
  }

  /// True when a period has ended; the current slot is then the oldest one, ready to be rewritten.
  /// However long the silence, it moves on by one slot at a time.
  bool Advance(uint32_t nowMs) {
    m_elapsedMs = lumo::SaturatingAdd(m_elapsedMs, nowMs - m_lastMs);
    m_lastMs = nowMs;
    if (m_elapsedMs < kPeriodMs) return false;
    m_elapsedMs = std::min(m_elapsedMs - kPeriodMs, kPeriodMs);
    m_index = (m_index + 1) % kSlotCount;
    return true;
  }

  T& Current() { return m_slots[m_index]; }
  T Smallest() const { return *std::min_element(m_slots.begin(), m_slots.end()); }
  T Largest() const { return *std::max_element(m_slots.begin(), m_slots.end()); }

 private:
  static constexpr uint32_t kPeriodMs = 5000;

  std::array<T, kSlotCount> m_slots = {};
  size_t m_index = 0;
  uint32_t m_lastMs = 0;
  uint32_t m_elapsedMs = 0;
};

/// The largest value of each period.
template <typename T, size_t kSlotCount>
class WindowedMaxFilter : public RotatingSlots<T, kSlotCount> {
 public:
  void Update(uint32_t nowMs, T value) {
    const bool fresh = this->Advance(nowMs);
    this->Current() = fresh ? value : std::max(this->Current(), value);
  }
};

}  // namespace kovi
