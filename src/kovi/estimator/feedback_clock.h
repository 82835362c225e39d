#pragma once

#include <cstdint>

#include "foundations/arithmetic.h"
#include "kovi/estimator/units.h"

namespace koviv2 {

/// The receiver's clock, unwrapped from the 32-bit ticks of its feedback.
class FeedbackClock {
 public:
  /// The latest time seen; 0 before the first.
  uint64_t nowNs() const { return usToNs(m_ticks * kUsPerTick); }

  /// The time with these ticks that is nearest to now.
  uint64_t toUs(uint32_t ticks) const { return unwrap(ticks) * kUsPerTick; }

  /// As `toUs`, and moves the clock up to a time that is ahead of it.
  uint64_t advance(uint32_t ticks) {
    const uint64_t unwrapped = m_ticks == 0 ? ticks : unwrap(ticks);
    m_ticks = later(m_ticks, unwrapped);
    return unwrapped * kUsPerTick;
  }

 private:
  uint64_t unwrap(uint32_t ticks) const {
    const int64_t ahead = lumo::WrappingDiff(ticks, static_cast<uint32_t>(m_ticks));
    return m_ticks + static_cast<uint64_t>(ahead);
  }

  uint64_t m_ticks = 0;
};

}  // namespace koviv2
