#pragma once

#include <lumo/bandwidth_state.h>

namespace lumo {

/// Any of these asks for less bandwidth.
inline constexpr BandwidthState kDowngrading = BANDWIDTH_DOWN | BANDWIDTH_BLOCK | BANDWIDTH_DRAIN;

/// Any of these moves the bandwidth, one way or the other.
inline constexpr BandwidthState kAdjusting = BANDWIDTH_UP | kDowngrading;

/// What a downgrade is put down to.
inline constexpr BandwidthState kDowngradeCauses = LOSS_TRIGGER | DELAY_TRIGGER;

}  // namespace lumo
