#pragma once

// What calls have reached, and the text in which the engine keeps it between calls:
//
//   {"<network type>":[{"<requested>":<reached>},...],...}

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumo {

/// In bytes per second.
struct BandwidthPair {
  uint32_t requested = 0;
  uint32_t reached = 0;

  bool operator==(const BandwidthPair&) const = default;
};

/// Oldest first.
using BandwidthPairs = std::vector<BandwidthPair>;

/// By the name of the network type.
using NetworkHistory = std::map<std::string, BandwidthPairs>;

/// Empty when there is none.
BandwidthPairs getBandwidthHistory(const NetworkHistory& history, const std::string& network);

bool serializeNetworkBandwidthMapToString(const NetworkHistory& history, std::string& text);

/// Adds to `history` until the text stops making sense. False when it does, or holds no network.
/// The lines are traced in the name of `owner`.
bool parseNetworkBandwidthMapFromString(const std::string& text, NetworkHistory& history,
                                        const void* owner);

}  // namespace lumo
