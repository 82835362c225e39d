#pragma once

// What the receiver of a session tells the call.

#include <cstdint>

namespace kovi {

struct RtcpReport {
  virtual ~RtcpReport() = default;
};

/// A `fractionLost` counts in these parts of the whole.
inline constexpr float kFractionLostScale = 256;

struct RateAdaptationFeedback final : RtcpReport {
  uint8_t fractionLost = 0;
  uint16_t queuingDelay = 0;  ///< In 0.1 ms.
  uint32_t receiveRate = 0;   ///< Bits per second.
  uint32_t rtt = 0;           ///< In 0.1 ms.

  float LossRatio() const { return fractionLost / kFractionLostScale; }
};

/// What the FEC decoder saw. Losses are fractions of 255.
struct FecFeedback final : RtcpReport {
  uint32_t rtpPkt = 0;  ///< Media packets that were expected.
  uint32_t fecPkt = 0;
  uint8_t lossBeforeRec = 0;
  uint8_t lossAfterRec = 0;
  uint8_t maxBurst = 0;  ///< The longest run of lost packets.
  uint8_t reserved1 = 0;
  uint8_t fecLoss = 0;  ///< Of the FEC packets themselves.
  uint8_t reserved2 = 0;
};

/// Only a novel call reads these, and only until its first RateAdaptationFeedback.
struct ReceiverReportBlock final : RtcpReport {
  uint32_t ssrc = 0;
  uint8_t fractionLost = 0;
  uint32_t extendedHighestSequence = 0;

  float LossRatio() const { return fractionLost / kFractionLostScale; }
};

}  // namespace kovi
