#pragma once

#include <cstdint>

namespace kovi {

/// What a session uses retransmission for.
enum class RtxMode : uint32_t {
  None = 0,
  Repair = 1,           ///< Lost packets are sent again.
  RepairAlternate = 2,  ///< Budgeted like Repair; the difference is the engine's own.
  ProbingPadding = 3,   ///< Retransmissions only fill the bandwidth while probing.
};

/// What a hybrid controller advises the retransmitter.
enum class AllocatorRtxMode : uint8_t {
  Normal = 0,
  HeavyLoss = 2,  ///< Loss is heavy, and the round trip is long but fits the delay budget.
};

enum class RtxConfigKind : uint8_t {
  None = 0,    ///< Retransmission is off.
  Plain = 1,   ///< Sized by itself.
  Hybrid = 3,  ///< Sized together with FEC.
};

/// The settings for a session's retransmitter. While retransmission is off, all but the two
/// bandwidths are 0.
struct RtxConfig {
  RtxMode rtxMode = RtxMode::None;
  float maxResilienceDelaySec = 0;  ///< The longest that a repair may take.
  uint8_t maxRetransmissions = 0;   ///< Of one packet.
  uint32_t bw = 0;                  ///< Media and retransmission together, in bits per second.
  uint32_t rtxBandwidth = 0;        ///< The share of retransmission in it.
  uint8_t probing = 0;              ///< 1 when that share is to be filled with padding.
  AllocatorRtxMode allocatorRtxMode = AllocatorRtxMode::Normal;
  RtxConfigKind kind = RtxConfigKind::None;

  bool operator==(const RtxConfig&) const = default;
};

}  // namespace kovi
