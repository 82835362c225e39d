/*
 * Creates the allocator for a configured type and holds the settings that the allocators share.
 * The setters mostly store values for the next calculation, while the base feedback step feeds the
 * round-trip trend.
 */
#include "kovi/resilience/resilience_allocator.h"

#include <algorithm>

#include "foundations/trace.h"
#include "kovi/resilience/even_allocator.h"
#include "kovi/resilience/loss_exponential_allocator.h"
#include "kovi/resilience/target_loss_allocator.h"

namespace kovi {

std::unique_ptr<ResilienceBWAllocator> CreateResilienceAllocator(ResilienceAllocatorType type,
                                                                 AllocatorOwner owner) {
  switch (type) {
    case ResilienceAllocatorType::LossExponentialEven:
      return std::make_unique<LossExponentialEvenAllocator>(owner);
    case ResilienceAllocatorType::TargetLossAdjustment:
      return std::make_unique<TargetLossAdjustmentAllocator>(owner);
    // Any other value also gets a working allocator, so the result is never null.
    default:
      return std::make_unique<LossExponentialAllocator>(owner);
  }
}

void ResilienceBWAllocator::UpdateAdaptationFeedback(const AdaptationFeedback& feedback,
                                                     uint32_t nowMs) {
  // An override has to call this, or the trend gets no samples.
  m_rttTrend.Update(feedback.rttInMs, nowMs);
}

void ResilienceBWAllocator::SetEffectiveFecDelay(uint32_t delayMs) {
  // A later SetDelayBudget does not touch the stored value, so the budget has to be set first.
  m_effectiveFECDelay = std::min(delayMs, m_delayBudgetMs);
}

void ResilienceBWAllocator::SetTargetLoss(float targetLoss) {
  m_targetLoss = targetLoss;
  // Virtual, so an allocator that judges loss by a threshold takes the target as that threshold.
  SetLossThresholdToTurnOnFec(targetLoss);
}

void ResilienceBWAllocator::SetMaxMediaBandwidth(uint32_t bandwidth) {
  m_maxMediaBandwidth = bandwidth;
  CALL_TRACE(Info, "ResilienceBWAllocator::SetMaxMediaBandwidth maxMediaBandwidth = " << bandwidth);
}

void ResilienceBWAllocator::SetMinMediaBandwidth(uint32_t bandwidth) {
  m_minMediaBandwidth = bandwidth;
  CALL_TRACE(Info, "ResilienceBWAllocator::SetMinMediaBandwidth minMediaBandwidth = " << bandwidth);
}

}  // namespace kovi
