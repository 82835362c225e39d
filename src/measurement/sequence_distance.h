#pragma once

#include <cstdint>

#include "foundations/arithmetic.h"

namespace lumo {

/// How far `to` is ahead of `from`, from -32768 to 32768. Exactly half a turn is ambiguous; the
/// plain order of the two decides it.
constexpr int32_t SequenceDistance(uint16_t from, uint16_t to) {
  const int32_t ahead = WrappingDiff(to, from);
  return ahead == INT16_MIN ? to - from : ahead;
}

}  // namespace lumo
