#pragma once

#include <cstdint>

namespace kovi {

/// A session's bandwidth in its three shares, in bits per second.
struct ResilienceAllocation {
  uint32_t fecBandwidth = 0;
  uint32_t rtxBandwidth = 0;
  uint32_t mediaBandwidth = 0;

  bool operator==(const ResilienceAllocation&) const = default;
};

}  // namespace kovi
