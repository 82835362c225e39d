/*
 * Carries a bit rate as one 32-bit count of bits per second, whatever unit it was given in.
 */
#pragma once

#include <cstdint>

#include "foundations/arithmetic.h"

namespace kovi {

/// A rate in bits per second.
struct Bandwidth {
  enum class Unit : uint32_t {
    Bps = 1,
    Kbps = 1'000,
    Mbps = 1'000'000,
    Gbps = 1'000'000'000,
  };

  constexpr Bandwidth() = default;
  // 5 with Unit::Gbps exceeds 32 bits and becomes 4,294,967,295.
  constexpr explicit Bandwidth(uint32_t count, Unit unit = Unit::Bps)
      : val(lumo::SaturatingMul(count, static_cast<uint32_t>(unit))) {}

  static constexpr Bandwidth Zero() { return {}; }

  uint32_t val = 0;
};

}  // namespace kovi
