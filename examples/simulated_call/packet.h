#pragma once

// What travels from the sender to the receiver.

#include <cstddef>
#include <cstdint>

namespace sim {

inline constexpr uint32_t kMaxPacketBytes = 1200;

/// Each kind of each service is a source of its own, and numbers its packets from 0.
enum class PacketKind : uint32_t { Media, Fec, Retransmission, Padding };
inline constexpr size_t kPacketKinds = 4;

/// Media packets of one service, by their numbers.
struct MediaRange {
  uint32_t first = 0;
  uint32_t count = 0;
};

struct Packet {
  PacketKind kind = PacketKind::Media;
  uint32_t bytes = 0;
  MediaRange repairs{};  ///< The block of a FEC packet, or the one packet that is sent again.
  size_t service = 0;
  uint32_t sequence = 0;
  uint64_t sentUs = 0;
  uint16_t transportSequence = 0;  ///< Over all services; on the estimator's road only.
};

}  // namespace sim
