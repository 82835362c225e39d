#pragma once

#include <cstdint>

namespace lumo {

/// Notices a round-trip time that grows nearly as fast as time passes, which means that the path
/// delivers a small part of what is sent, and asks for a drain until it has stopped falling.
class CRTTRiseDetector {
 public:
  void Update(uint32_t nowMs, int32_t rttMs);
  bool IsDrainRequired() const { return m_drainRequired; }

 private:
  void Accumulate(uint32_t nowMs, float rttMs);
  bool IsSteep(float rttMs) const;

  bool m_initialised = false;
  uint32_t m_lastTickMs = 0;
  float m_lastRttMs = 0;

  // Decaying sums of the time between samples, and of the growth over that time.
  float m_intervalMs = 0;
  float m_riseMs = 0;

  bool m_drainRequired = false;
  uint32_t m_drainDeadlineMs = 0;
  int32_t m_lowestRttMs = 0;  ///< Since the drain began.
};

}  // namespace lumo
