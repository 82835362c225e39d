#pragma once

#include <cstdint>

#include "foundations/log_prefix.h"

namespace lumo {

/// Asks for a feedback record ahead of time when the queuing delay has climbed since the last one.
class CEarlyFeedbackChecker final : public kovi::CLogPrefix {
 public:
  /// Takes one packet of `size` bytes. `qdelay` is in 0.1 ms and `rate` in bytes per second.
  void Update(uint32_t qdelay, uint32_t rate, uint32_t size, uint32_t nowMs);

  bool CanFeedback() const;

  /// A record has been sent; the next climb is measured from here.
  void Reset();

 private:
  int64_t RequiredClimb() const;

  // Wide enough for any delay that a jumping time stamp can produce.
  int64_t m_smoothQDelay = 0;
  int64_t m_startQDelay = 0;
  int64_t m_smoothRate = 0;
  int64_t m_smoothSize = 0;

  // Since the last record.
  int64_t m_packetCount = 0;
  uint32_t m_firstTickMs = 0;
  uint32_t m_lastTickMs = 0;
};

}  // namespace lumo
