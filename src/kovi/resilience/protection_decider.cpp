/*
 * Predicts how much loss retransmission and FEC would each leave within the same delay budget, and
 * picks the one that suits. Update smooths the round trip and the loss of each feedback, and
 * DecideProtection draws on these averages, so feedback should come first. A hold timer keeps the
 * choice from flipping with every estimate.
 */
#include "kovi/resilience/protection_decider.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "kovi/resilience/fec_formulas.h"
#include "kovi/resilience/ratios.h"
#include "kovi/resilience/rtx_formulas.h"

namespace kovi {
namespace {

// The weight of a new sample.
constexpr float kRttWeight = 0.2f;
constexpr float kLossWeight = 0.5f;

/// With as many repair packets as the target needs, or as the ratio allows.
float FecResidualLoss(const ProtectionInput& input) {
  const float ratio = input.maxFecToRtpRatio;
  // The block size includes the repair packets: 12 packets at a ratio of 0.5 allow 4. A negative
  // estimate below falls back to this allowance.
  const float allowed = static_cast<float>(input.blockSize) * ratio / (ratio + 1);
  const float needed = EstimateFractionalRepairCount(input.blockSize, input.loss, input.targetLoss);
  const float repairCount = needed < 0 ? allowed : std::min(allowed, std::ceil(needed));
  return ComputeFecResidualLoss(input.loss, input.blockSize,
                                lumo::SaturateCast<uint32_t>(repairCount));
}

}  // namespace

void ProtectionDecider::Update(const AdaptationFeedback& feedback) {
  // The order matters: where the average settles, to the last bit, decides how many NACK intervals
  // a steady round trip takes.
  const float weightedRttMs = kRttWeight * static_cast<float>(feedback.rttInMs);
  // The average starts at 0, so a steady 100 ms reads as 20 ms after the first feedback and 36 ms
  // after the second.
  m_smoothedRttSec = (1 - kRttWeight) * m_smoothedRttSec + weightedRttMs / lumo::kMsPerSecond;
  m_smoothedLoss =
      (1 - kLossWeight) * m_smoothedLoss + kLossWeight * lumo::ClampRatio(feedback.lossRatio);
}

ResilienceMode ProtectionDecider::DecideProtection(const ProtectionInput& input, uint32_t nowMs) {
  const ResilienceMode better = IsFecBetter(input) ? ResilienceMode::Fec : ResilienceMode::Rtx;
  // Each call that confirms the current mode restarts the timer, so a change needs disagreement
  // throughout the hold time.
  if (better == m_mode || m_holdTimer.overtime_mills(nowMs, input.holdMs)) {
    m_holdTimer.start(nowMs);
    m_mode = better;
  }
  return m_mode;
}

bool ProtectionDecider::IsFecBetter(const ProtectionInput& input) const {
  // A target at or above the smoothed loss is already met without protection. NaN fails
  // IsPartialLoss as well, and so leads to retransmission.
  if (input.blockSize < kMinFecBlockSize || !IsPartialLoss(input.loss) ||
      !IsPartialLoss(input.targetLoss) || input.targetLoss >= m_smoothedLoss) {
    return false;
  }
  const float rtxResidualLoss = RtxResidualLoss(input);
  // Equal residual losses go to retransmission.
  return rtxResidualLoss > input.targetLoss && rtxResidualLoss > FecResidualLoss(input);
}

float ProtectionDecider::RtxResidualLoss(const ProtectionInput& input) const {
  const float recoveryDelaySec = EstimateRecoveryDelay(input.nackIntervalSec, m_smoothedRttSec,
                                                       input.packetRate, input.extraPacketRate);
  const float roundTimeSec = QuantizeUp(input.nackIntervalSec, m_smoothedRttSec);
  return EstimateRtxResidualLoss(input.delayBudgetSec, roundTimeSec, recoveryDelaySec,
                                 m_smoothedLoss);
}

}  // namespace kovi
