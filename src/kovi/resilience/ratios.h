#pragma once

#include <concepts>
#include <cstdint>

#include "foundations/arithmetic.h"

namespace kovi {

inline constexpr uint32_t kPercent = 100;
inline constexpr uint32_t kPermille = 1000;

/// A loss ratio below this is no loss.
inline constexpr float kNegligibleLoss = 0.00011f;

constexpr uint32_t ToPermille(float ratio) { return lumo::Scale(kPermille, ratio); }

/// True for a loss ratio at which some packets still arrive.
constexpr bool IsPartialLoss(float loss) { return loss >= 0 && loss < 1; }

/// The part of a total that goes to protection, which stands to the media as `ratio` to 1.
template <std::floating_point Ratio>
constexpr Ratio ShareOfTotal(Ratio ratio) {
  return ratio / (ratio + 1);
}

constexpr uint32_t PercentOf(uint32_t rate, uint32_t percent) {
  return lumo::SaturateCast<uint32_t>(uint64_t{rate} * percent / kPercent);
}

}  // namespace kovi
