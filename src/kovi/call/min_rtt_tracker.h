#pragma once

#include <cstdint>
#include <utility>

#include "foundations/arithmetic.h"
#include "kovi/call/rotating_slots.h"

namespace kovi {

/// The round-trip time of the empty path: it falls at once, and creeps upward.
class MinRttTracker {
 public:
  /// Answers the minimum, in the unit of `rtt`.
  uint32_t Update(uint32_t nowMs, uint32_t rtt) {
    if (!std::exchange(m_initialised, true)) {
      m_minima.Restart(nowMs, rtt);
      return rtt;
    }
    const uint32_t minimum = rtt < m_minima.Current() ? rtt : Creep(m_minima.Current(), rtt);
    m_minima.Current() = minimum;
    if (m_minima.Advance(nowMs)) m_minima.Current() = minimum;
    return m_minima.Smallest();
  }

 private:
  static constexpr float kRetained = 0.99f;
  static constexpr size_t kPeriods = 4;

  static uint32_t Creep(uint32_t minimum, uint32_t rtt) {
    return lumo::SaturateCast<uint32_t>(kRetained * static_cast<float>(minimum) +
                                        (1 - kRetained) * static_cast<float>(rtt));
  }

  RotatingSlots<uint32_t, kPeriods> m_minima;
  bool m_initialised = false;
};

}  // namespace kovi
