#pragma once

// What a session tells its FEC and retransmission controllers.

#include <cstdint>

#include <lumo/bandwidth_state.h>

namespace kovi {

/// The path as the last report or evaluation saw it.
struct AdaptationFeedback {
  uint32_t rttInMs = 0;
  uint32_t qdelayInMs = 0;
  float lossRatio = 0;
  uint32_t availableBandwidth = 0;  ///< The session's, in bits per second.
  lumo::BandwidthState state = lumo::BANDWIDTH_HOLD;
};

/// What the receiver's FEC decoder saw. Losses are fractions of 255.
struct FecFeedbackStats {
  uint32_t rtpPkt = 0;  ///< Media packets.
  uint8_t lossBeforeRec = 0;
  uint8_t lossAfterRec = 0;
  uint8_t maxBurst = 0;  ///< The longest run of lost packets.
  uint8_t reserved1 = 0;
  uint32_t fecPkt = 0;
  uint8_t fecLoss = 0;  ///< Of the FEC packets themselves.
  uint8_t reserved2 = 0;
};

}  // namespace kovi
