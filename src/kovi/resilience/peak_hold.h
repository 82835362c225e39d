#pragma once

#include <algorithm>
#include <cstdint>

namespace kovi {

/// The highest value of the last 5 to 10 seconds: that of the current window and the one before.
class PeakHold {
 public:
  /// Takes a value, and answers the peak.
  uint32_t Update(uint32_t value, uint32_t nowMs) {
    if (const uint32_t ageMs = nowMs - m_windowStartMs; ageMs > kWindowMs) {
      StartWindow(ageMs > 2 * kWindowMs ? 0 : m_currentPeak, nowMs);
    }
    m_currentPeak = std::max(m_currentPeak, value);
    return Peak();
  }

  /// As of the last update.
  uint32_t Peak() const { return std::max(m_currentPeak, m_previousPeak); }

  void Reset(uint32_t nowMs) { StartWindow(0, nowMs); }

 private:
  static constexpr uint32_t kWindowMs = 5000;

  void StartWindow(uint32_t previousPeak, uint32_t nowMs) {
    m_previousPeak = previousPeak;
    m_currentPeak = 0;
    m_windowStartMs = nowMs;
  }

  uint32_t m_windowStartMs = 0;
  uint32_t m_currentPeak = 0;
  uint32_t m_previousPeak = 0;
};

}  // namespace kovi
