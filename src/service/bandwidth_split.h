#pragma once

// The arithmetic of dividing one bandwidth among services. Bandwidths are in bytes per second.

#include <cstdint>
#include <span>

#include <lumo/media_service.h>

namespace lumo {

/// The priority that is served first. Only its services are offered a share, and held to a cap.
inline constexpr uint8_t kAudioPriority = 0;

/// What one service asks for, and what it gets.
struct BandwidthClaim {
  uint8_t priority = 0;
  uint32_t minBandwidth = 0;
  uint32_t requiredBandwidth = 0;
  uint32_t share = 0;        ///< 0 for none.
  uint32_t sendRateCap = 0;  ///< 0 for none.
  uint32_t boostBandwidth = 0;
  bool wantsBoost = false;
  uint32_t allocated = 0;
};

/// Who gets what is left once every service has had its minimum.
enum class SurplusRule {
  ByNeed,       ///< Each service what it requires, in the order of priority.
  BoostOrNeed,  ///< The last two services first, if a boost is wanted and of use; else by need.
  Even,         ///< All but audio the same.
};

struct SplitOutcome {
  bool isInsufficient = false;  ///< Some service got less than its minimum.
  bool isBoosted = false;
};

/// Fills in what each claim gets. The claims are in ascending order of priority.
SplitOutcome SplitBandwidth(uint32_t bandwidth, SurplusRule rule, std::span<BandwidthClaim> claims);

/// The share to offer each audio service.
uint32_t ProposeAudioShare(uint32_t bandwidth, const AdaptiveAudioBandwidthConfig& config,
                           std::span<const BandwidthClaim> claims);

}  // namespace lumo
