/*
 * Finds how many repair packets a block needs for the loss that retransmission leaves over.
 * Feedback updates the path and the loss samples; GetRepairCount then reads the owner's loss
 * ratio.
 */
#include "kovi/resilience/target_loss_allocator.h"

#include <cmath>

#include "foundations/arithmetic.h"
#include "kovi/resilience/fec_formulas.h"
#include "kovi/resilience/rtx_formulas.h"

namespace kovi {

TargetLossAdjustmentAllocator::TargetLossAdjustmentAllocator(AllocatorOwner owner)
    : LossExponentialEvenAllocator(owner) {
  m_logPrefix = "TargetLossAdjustmentAllocator";
}

void TargetLossAdjustmentAllocator::UpdateAdaptationFeedback(const AdaptationFeedback& feedback,
                                                             uint32_t nowMs) {
  UpdatePath(feedback, nowMs);
  m_rtxCtrl.OnLossFeedback(feedback, nowMs);
}

uint32_t TargetLossAdjustmentAllocator::GetRepairCount(uint32_t maxK, FecProtectLevel /*level*/,
                                                       uint32_t nowMs) {
  const float loss = m_owner.adaptation.GetLossRatio();
  // Retransmission alone reaches the target, so the peak is neither consulted nor updated.
  if (GetResidualLoss(loss) <= m_targetLoss) return 0;

  // With a target of 0.0001, two retransmission times make one round, and FEC is solved for 0.01.
  const uint32_t rounds = lumo::SaturatingSub(GetRetransmissionTimes(), 1);
  const float solved =
      SolveRepairCountForTarget(maxK, loss, PerTransmissionTarget(m_targetLoss, rounds));

  // A target that is out of reach calls for much protection, not for none.
  const uint32_t repairCount =
      solved == kNoSolution ? maxK : lumo::SaturateCast<uint32_t>(std::ceil(solved));
  // Holds a recent high, so a brief dip in loss does not lower the protection at once.
  return m_repairCountPeak.Update(repairCount, nowMs);
}

}  // namespace kovi
