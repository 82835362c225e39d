#pragma once

#include <algorithm>
#include <cstdint>

#include "simulated_call/units.h"

namespace sim {

/// The bytes that a rate has earned, and that have not been spent yet.
class CCredit {
 public:
  /// Call it once a millisecond.
  void Earn(uint32_t bps) { m_millibits += bps; }

  void LimitTo(uint32_t bytes) { m_millibits = std::min(m_millibits, bytes * kMillibitsPerByte); }

  uint32_t Bytes() const { return static_cast<uint32_t>(m_millibits / kMillibitsPerByte); }

  /// False, and nothing is spent, when there is not enough.
  bool Spend(uint32_t bytes) {
    if (bytes > Bytes()) return false;
    m_millibits -= bytes * kMillibitsPerByte;
    return true;
  }

 private:
  static constexpr uint64_t kMillibitsPerByte = kBitsPerByte * kMsPerSec;

  uint64_t m_millibits = 0;
};

}  // namespace sim
