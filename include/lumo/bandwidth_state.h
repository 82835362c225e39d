#pragma once

#include <cstdint>

namespace lumo {

/// What a monitor makes of a feedback record, or why the bandwidth changed: a set of these bits.
using BandwidthState = uint32_t;

/// No change.
inline constexpr BandwidthState BANDWIDTH_HOLD = 0;
/// Loss and delay have eased: raise the bandwidth.
inline constexpr BandwidthState BANDWIDTH_UP = 0x1;
/// Congestion: lower the bandwidth.
inline constexpr BandwidthState BANDWIDTH_DOWN = 0x2;
/// Severe congestion: heavy loss, or a transport that cannot send.
inline constexpr BandwidthState BANDWIDTH_BLOCK = 0x4;
/// The shares changed because a service paused or resumed.
inline constexpr BandwidthState BANDWIDTH_REALLOC = 0x8;
/// The sender has all the bandwidth that it asks for.
inline constexpr BandwidthState BANDWIDTH_REACH_MAX = 0x10;
/// Loss is rising, but is not congestion yet.
inline constexpr BandwidthState BANDWIDTH_LOSS_RATE_INC = 0x20;
/// The round-trip time or the queuing delay is rising.
inline constexpr BandwidthState BANDWIDTH_RTT_INC = 0x40;
/// The link turned out to be lossy by nature, and the bandwidth was restored.
inline constexpr BandwidthState BANDWIDTH_ROLLBACK = 0x80;
/// The sender is asked to fill its bandwidth with padding.
inline constexpr BandwidthState BANDWIDTH_PROBING = 0x100;
/// With BANDWIDTH_DOWN: loss followed an increase, which is taken back.
inline constexpr BandwidthState ROLLBACK_TRIGGER = 0x200;
/// The downgrade comes from loss.
inline constexpr BandwidthState LOSS_TRIGGER = 0x400;
/// The downgrade comes from delay or buffer bloat.
inline constexpr BandwidthState DELAY_TRIGGER = 0x800;
/// An increase was refused or capped, because the sender does not use what it has.
inline constexpr BandwidthState BANDWIDTH_LOW_SENDRATE = 0x1000;
/// The downgrade went to the lowest step that it may take.
inline constexpr BandwidthState BANDWIDTH_HIGHESTLEVEL = 0x2000;
/// Carried and printed, but never set by the module.
inline constexpr BandwidthState BANDWIDTH_CONGESTED_LOSSPROBING = 0x8000;
/// The delay is high and rising: the queue must be drained.
inline constexpr BandwidthState BANDWIDTH_DRAIN = 0x10000;
/// The backoff delay controller replaced the reported bandwidth with its own.
inline constexpr BandwidthState BANDWIDTH_BACKOFF_DELAY_CONTROLLER = 0x20000;

}  // namespace lumo
