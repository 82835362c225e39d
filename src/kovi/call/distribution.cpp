#include "kovi/call/distribution.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace kovi {
namespace {

using lumo::SaturateCast;
using lumo::SaturatingAdd;
using lumo::SaturatingSub;

/// A greater weight counts as this, so that a pool times a weight stays finite.
constexpr float kLargestWeight = 1e27f;

uint32_t Headroom(const Claim* claim) { return SaturatingSub(claim->maximum, claim->amount); }

float Weight(const Claim* claim) { return std::min(claim->weight, kLargestWeight); }

Claims ExtractHighestPriority(Claims& claims) {
  int32_t highest = INT32_MIN;
  for (const Claim* claim : claims) highest = std::max(highest, claim->priority);
  return claims.Extract([&](const Claim* claim) { return claim->priority == highest; });
}

/// What each claim would have if all that the claims hold, and the budget, were split by weight.
class FairShare {
 public:
  FairShare(const Claims& claims, uint32_t budget)
      : m_pool(static_cast<float>(claims.Sum(&Claim::amount) + budget)) {
    for (const Claim* claim : claims) m_totalWeight += Weight(claim);
  }

  bool IsDefined() const { return m_totalWeight > 0; }
  float Of(const Claim* claim) const { return m_pool * Weight(claim) / m_totalWeight; }

 private:
  float m_pool;
  float m_totalWeight = 0;
};

uint32_t GiveFairShares(const Claims& claims, const FairShare& fair) {
  uint32_t given = 0;
  for (Claim* claim : claims) {
    const float share = fair.Of(claim);
    const float raise = share - static_cast<float>(claim->amount);
    given = SaturateCast<uint32_t>(static_cast<float>(given) + raise);
    claim->amount = std::max(claim->amount, SaturateCast<uint32_t>(share));
  }
  return given;
}

uint32_t GiveMaxima(const Claims& claims) {
  const auto given = SaturateCast<uint32_t>(claims.Sum(Headroom));
  for (Claim* claim : claims) claim->amount = claim->maximum;
  return given;
}

}  // namespace

uint32_t DistributeByHeadroom(const Claims& claims, uint32_t budget) {
  const uint64_t headroom = claims.Sum(Headroom);
  const uint32_t given = std::min(SaturateCast<uint32_t>(headroom), budget);
  if (given == 0) return 0;
  for (Claim* claim : claims) {
    const double raise =
        static_cast<double>(Headroom(claim)) * given / static_cast<double>(headroom);
    claim->amount = SaturateCast<uint32_t>(claim->amount + raise);
  }
  return given;
}

uint32_t DistributeByWeight(Claims claims, uint32_t budget) {
  if (budget == 0) return 0;
  const FairShare fair(claims, budget);
  if (!fair.IsDefined()) return DistributeByHeadroom(claims, budget);

  const auto thenServe = [budget](uint32_t given, const Claims& others) {
    return SaturatingAdd(given, DistributeByWeight(others, SaturatingSub(budget, given)));
  };

  const Claims overServed = claims.Extract(
      [&](const Claim* claim) { return static_cast<float>(claim->amount) > fair.Of(claim); });
  if (claims.empty()) return 0;
  if (!overServed.empty()) return thenServe(DistributeByWeight(claims, budget), overServed);

  const Claims capped = claims.Extract(
      [&](const Claim* claim) { return fair.Of(claim) >= static_cast<float>(claim->maximum); });
  return capped.empty() ? GiveFairShares(claims, fair) : thenServe(GiveMaxima(capped), claims);
}

uint32_t DistributeByPriority(Claims claims, uint32_t budget) {
  uint32_t left = budget;
  while (!claims.empty()) {
    left = SaturatingSub(left, DistributeByWeight(ExtractHighestPriority(claims), left));
  }
  return budget - left;
}

uint32_t DistributeToMaximum(Claims claims, uint32_t budget) {
  uint32_t given = 0;
  while (!claims.empty()) {
    given = SaturatingAdd(given, DistributeByHeadroom(ExtractHighestPriority(claims), budget));
  }
  return given;
}

}  // namespace kovi
