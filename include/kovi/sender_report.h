#pragma once

#include <cstdint>

namespace kovi {

/// What a session has really been sending.
struct SenderReport {
  // Bits per second.
  uint32_t mediaBitrate = 0;
  uint32_t fecBitrate = 0;
  uint32_t rtxBitrate = 0;

  // Packets per second.
  uint32_t mediaPacketRate = 0;
  uint32_t fecPacketRate = 0;
  uint32_t rtxPacketRate = 0;
};
static_assert(sizeof(SenderReport) == 24);

}  // namespace kovi
