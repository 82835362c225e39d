#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulated_call/packet.h"

namespace sim {

/// What happened in a stretch of a call. Rates are means over the stretch.
struct Tally {
  explicit Tally(size_t services) : sentBytes(services) {}

  Tally& operator+=(const Tally& other);

  double CapacityKbps() const;
  double EstimateKbps() const;
  double SentKbps() const;
  double SentKbps(size_t service, PacketKind kind) const;

  /// What arrived, of any kind, over what the link could have carried.
  double Utilisation() const;

  /// The wait that this many of a hundred packets did not exceed.
  uint32_t QueueMs(uint32_t percentile) const;

  /// Of all packets.
  double Loss() const;

  /// Of the media packets, after FEC and retransmission.
  double ResidualLoss() const;

  uint32_t seconds = 0;
  uint64_t capacityKbits = 0;
  uint64_t estimateMillibits = 0;
  std::vector<std::array<uint64_t, kPacketKinds>> sentBytes;  ///< By service and kind.
  uint64_t arrivedBytes = 0;
  std::vector<uint32_t> queueMs;  ///< What each packet found when it was sent.
  uint64_t lostPackets = 0;
  uint64_t mediaPackets = 0;
  uint64_t lostMediaPackets = 0;
  uint64_t repairedMediaPackets = 0;
};

}  // namespace sim
