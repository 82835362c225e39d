#pragma once

#include <cstdint>

#include "foundations/tick_timer.h"
#include "kovi/resilience/feedback.h"
#include "kovi/resilience/resilience_mode.h"

namespace kovi {

struct ProtectionInput {
  float loss = 0;
  float delayBudgetSec = 0;
  uint32_t blockSize = 0;  ///< The packets that fit into the delay budget.
  float targetLoss = 0;
  float maxFecToRtpRatio = 0;
  float nackIntervalSec = 0;
  uint32_t packetRate = 0;       ///< Of the media, in packets per second.
  uint32_t extraPacketRate = 0;  ///< Of what is sent beside it.
  uint32_t holdMs = 0;
};

/// Chooses between retransmission and FEC. Retransmission is the cheaper, so FEC is chosen only
/// where retransmission misses the target and FEC would leave less loss.
class ProtectionDecider {
 public:
  void Update(const AdaptationFeedback& feedback);

  /// The choice changes once the hold time has passed since it was last found right.
  ResilienceMode DecideProtection(const ProtectionInput& input, uint32_t nowMs);

 private:
  bool IsFecBetter(const ProtectionInput& input) const;
  float RtxResidualLoss(const ProtectionInput& input) const;

  tick_timer m_holdTimer;
  ResilienceMode m_mode = ResilienceMode::Rtx;
  float m_smoothedRttSec = 0;
  float m_smoothedLoss = 0;
};

}  // namespace kovi
