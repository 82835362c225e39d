#pragma once

#include <cstdint>

namespace kovi {

/// How a session protects its media.
enum class ResilienceMode : uint32_t {
  None = 0,
  Rtx = 1,
  Fec = 2,
  Hybrid = 3,      ///< FEC and retransmission together.
  RtxPadding = 4,  ///< Retransmission carries probing padding only.
  FecPadding = 5,  ///< FEC carries probing padding only.
};

}  // namespace kovi
