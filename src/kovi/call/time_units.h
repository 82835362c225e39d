#pragma once

#include <cstdint>

#include "foundations/arithmetic.h"

namespace kovi {

/// Truncated; 0 for a negative time and for NaN.
constexpr uint32_t SecondsToMs(float seconds) { return lumo::Scale(lumo::kMsPerSecond, seconds); }

/// The call's clock as the millisecond tick, which wraps.
constexpr uint32_t UsToTick(int64_t timeUs) {
  return static_cast<uint32_t>(timeUs / lumo::kUsPerMs);
}

}  // namespace kovi
