#pragma once

#include <cstdint>

#include "foundations/arithmetic.h"

namespace koviv2 {

enum class PacketState : uint8_t {
  Unused,
  Sent,
  Acknowledged,
  Interpolated,  ///< Its feedback was lost. It is never processed.
  Processed,
};

/// One packet sent with a transport sequence number.
struct PacketRecord {
  uint64_t sendUs = 0;
  uint64_t receiveUs = 0;  ///< On the receiver's clock.
  uint32_t position = 0;   ///< The sequence number, unwrapped.
  uint32_t extraBytes = 0;
  uint16_t size = 0;
  /// Counts the stream's own packets, and so has no gaps where another stream took the numbers.
  uint16_t ordinal = 0;
  PacketState state = PacketState::Unused;

  uint16_t sequence() const { return static_cast<uint16_t>(position); }
  uint32_t bytes() const { return lumo::SaturatingAdd(extraBytes, size); }
};

}  // namespace koviv2
