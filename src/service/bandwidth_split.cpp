/*
 * Divides a bandwidth in passes over the caller's claims, all drawing on one remaining amount.
 * SplitBandwidth first serves shares and minimums, then meets needs or boosts the last services,
 * and finally spreads the surplus, so the order of the passes decides who gets what.
 * ProposeAudioShare stands apart: it weighs the claims to find a share to offer, and changes none
 * of them.
 */
#include "service/bandwidth_split.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace lumo {
namespace {

// A boost takes this much spare bandwidth, and a service that could use more than that,
constexpr uint32_t kMinBoostBandwidth = 28'800;
// with a priority above this.
constexpr uint8_t kLastUnboostedPriority = 10;
// It goes to this many services.
constexpr int kBoostedServices = 2;

bool IsAudio(const BandwidthClaim& claim) { return claim.priority == kAudioPriority; }

bool HasShare(const BandwidthClaim& claim) { return claim.share != 0; }

/// Audio is not charged for much more than it really sends.
uint32_t Capped(const BandwidthClaim& claim, uint32_t bandwidth) {
  const bool isCapped = IsAudio(claim) && claim.sendRateCap != 0;
  return isCapped ? std::min(bandwidth, claim.sendRateCap) : bandwidth;
}

uint32_t Demand(const BandwidthClaim& claim) {
  return Capped(claim, HasShare(claim) ? claim.share : claim.minBandwidth);
}

/// The passes over the claims, each of which hands out some of what remains.
class Split {
 public:
  Split(uint32_t bandwidth, std::span<BandwidthClaim> claims)
      : m_remaining(bandwidth), m_claims(claims) {}

  /// False when that is more than there is.
  bool ServeDemands() {
    bool isSufficient = true;
    for (BandwidthClaim& claim : m_claims) {
      const uint32_t demand = Demand(claim);
      if (m_remaining < demand) isSufficient = false;
      // A share is granted whole but charged only up to the cap: with 50'000 left, a share of
      // 10'000 capped at 6'000 gets 10'000 and leaves 44'000.
      claim.allocated = std::min(HasShare(claim) ? claim.share : demand, m_remaining);
      // Falls to 0 once a demand cannot be met, so the later passes then add nothing.
      m_remaining = SaturatingSub(m_remaining, demand);
    }
    return isSufficient;
  }

  bool IsBoostDue() const {
    const auto canUseBoost = [](const BandwidthClaim& claim) {
      return claim.priority > kLastUnboostedPriority && claim.boostBandwidth > kMinBoostBandwidth;
    };
    // The claim that wants the boost and the one that can use it need not be the same.
    return m_remaining >= kMinBoostBandwidth &&
           std::ranges::any_of(m_claims, &BandwidthClaim::wantsBoost) &&
           std::ranges::any_of(m_claims, canUseBoost);
  }

  void BoostLastServices() {
    int boosted = 0;
    for (auto claim = m_claims.rbegin(); claim != m_claims.rend(); ++claim) {
      if (HasShare(*claim)) continue;
      ServeNeed(*claim);
      if (++boosted == kBoostedServices) return;
    }
  }

  void ServeNeeds() {
    for (BandwidthClaim& claim : m_claims) {
      if (!HasShare(claim)) ServeNeed(claim);
    }
  }

  /// Among all but audio. False when there is nothing else.
  bool SpreadEvenly() {
    // Relies on the ascending order, in which audio, at priority 0, comes first.
    const std::span others(std::ranges::find_if_not(m_claims, IsAudio), m_claims.end());
    for (BandwidthClaim& claim : others) {
      // The division drops its remainder: 10'000 among three gives 3'333 each. m_remaining is not
      // lowered, so no other pass may hand it out afterwards.
      claim.allocated += m_remaining / static_cast<uint32_t>(others.size());
    }
    return !others.empty();
  }

  void GiveRestToLastWithoutShare() {
    const auto last = std::find_if_not(m_claims.rbegin(), m_claims.rend(), HasShare);
    if (last != m_claims.rend()) last->allocated += m_remaining;
  }

 private:
  void ServeNeed(BandwidthClaim& claim) {
    // Demand is what ServeDemands has already charged. A minimum of 20'000 and a requirement of
    // 50'000 leave 30'000 missing, of which 18'000 is served if only that remains.
    const uint32_t missing = SaturatingSub(Capped(claim, claim.requiredBandwidth), Demand(claim));
    const uint32_t extra = std::min(missing, m_remaining);
    claim.allocated += extra;
    m_remaining -= extra;
  }

  uint32_t m_remaining;
  std::span<BandwidthClaim> m_claims;
};

}  // namespace

SplitOutcome SplitBandwidth(uint32_t bandwidth, SurplusRule rule,
                            std::span<BandwidthClaim> claims) {
  Split split(bandwidth, claims);
  SplitOutcome outcome{.isInsufficient = !split.ServeDemands()};
  if (rule == SurplusRule::Even) {
    split.SpreadEvenly();
    return outcome;
  }

  outcome.isBoosted = rule == SurplusRule::BoostOrNeed && split.IsBoostDue();
  if (outcome.isBoosted) {
    split.BoostLastServices();
  } else {
    split.ServeNeeds();
  }
  // With nothing but audio, the rest goes to a single claim. If each of them has a share, it stays
  // unassigned.
  if (!split.SpreadEvenly()) split.GiveRestToLastWithoutShare();
  return outcome;
}

uint32_t ProposeAudioShare(uint32_t bandwidth, const AdaptiveAudioBandwidthConfig& config,
                           std::span<const BandwidthClaim> claims) {
  if (config.fixedMode) return BitsToBytes(config.fixedBps);

  uint16_t weightSum = 0;
  uint32_t boostBandwidth = 0;
  for (const BandwidthClaim& claim : claims) {
    const uint32_t weight = IsAudio(claim) ? config.weightPriorityZero : config.weightOther;
    weightSum = WrappingAdd(weightSum, static_cast<uint16_t>(weight));
    if (IsAudio(claim)) boostBandwidth = claim.boostBandwidth;
  }
  if (weightSum == 0) return 0;

  // The product is taken in 64 bits so that it cannot overflow. With weights of 2 for audio and 1
  // for others, one audio and two other claims give 100'000 * 2 / 4 = 50'000.
  const auto share =
      SaturateCast<uint32_t>(uint64_t{bandwidth} * config.weightPriorityZero / weightSum);
  // Without an audio claim boostBandwidth is still 0, which makes both limits and the result 0.
  const uint32_t upper = std::min(BitsToBytes(config.maximumBps), boostBandwidth);
  const uint32_t lower = std::min(BitsToBytes(config.minimumBps), boostBandwidth);
  // The lower limit is applied last, so it wins if the limits cross, a case std::clamp does not
  // allow.
  return std::max(std::min(share, upper), lower);
}

}  // namespace lumo
