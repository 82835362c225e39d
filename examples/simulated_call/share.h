#pragma once

#include <cstdint>

namespace sim {

/// What a service may send. Each road makes one from what its controller tells the listener.
struct Share {
  uint32_t mediaBps = 0;

  uint32_t fecBps = 0;
  uint32_t fecBlockPackets = 0;  ///< A block ends with this many media packets,
  uint32_t fecBlockMs = 0;       ///< or after this long.

  uint32_t rtxBps = 0;
  uint32_t rtxDeadlineMs = 0;  ///< An older packet is not worth sending again.
  bool isProbing = false;      ///< Padding fills what retransmissions leave of their share.
};

}  // namespace sim
