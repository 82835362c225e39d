#pragma once

#include <cstdint>

enum class ConnectionType : int32_t {
  Udp = 0,
  Tcp = 1,
};

namespace lumo {

/// What counts as congestion, and how the bandwidth comes down when there is some.
enum class AdjustmentPolicy : int32_t {
  BasicHybrid = 0,     ///< "basic-hybrid": loss and delay; one step down.
  LossBased = 1,       ///< "loss-based": on UDP, loss alone.
  ShiftDowngrade = 2,  ///< "shift-downgrade": loss and delay; down in several shifts.
  DeferDowngrade = 3,  ///< "defer-downgrade": tolerates more delay, and waits before it lowers.
};

}  // namespace lumo
