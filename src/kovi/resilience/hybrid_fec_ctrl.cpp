/*
 * Lets an allocator decide when FEC goes on or off and how many repair packets it uses, on top of
 * the path state and publishing of the dynamic base class. Feedback and shared settings go to the
 * base class first and then to the allocator. UpdateConfig gives the allocator the current FEC
 * ratio, has it update its split and publishes the result. SetResilienceAllocatorType has to come
 * before the setters whose values the allocator needs, since of the earlier settings it hands over
 * only the log prefix.
 */
#include "kovi/resilience/hybrid_fec_ctrl.h"

#include <cmath>

#include "foundations/trace.h"

namespace {

constexpr float kMinTargetLoss = 0.00001f;

}  // namespace

void HybridFecCtrl::SetResilienceAllocatorType(kovi::ResilienceAllocatorType type) {
  FEC_TRACE(Info, "SetResilienceAllocatorType type = " << type << ", m_pResilienceAllocator = "
                                                       << m_allocator.get());
  if (m_allocator) return;
  m_allocator = kovi::CreateResilienceAllocator(type, {m_adaptation, m_fecFeedback});
  m_allocator->SetLogPrefix(m_logPrefix);
}

void HybridFecCtrl::UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback,
                                             uint32_t nowMs) {
  CDynamicFecCtrl::UpdateAdaptationFeedback(feedback, nowMs);
  if (m_allocator) m_allocator->UpdateAdaptationFeedback(feedback, nowMs);
}

bool HybridFecCtrl::ShouldTurnOnFec(uint32_t /*nowMs*/) {
  return !m_fecOn && m_allocator && m_allocator->ShouldTurnOnFec();
}

bool HybridFecCtrl::ShouldTurnOffFec(uint32_t /*nowMs*/) {
  // m_fecOn is tested first because it vouches for the allocator, which is used here without a
  // null check.
  return m_fecOn && m_allocator->ShouldTurnOffFec();
}

void HybridFecCtrl::TurnOnFec(uint32_t nowMs) {
  if (m_fecOn) return;
  m_fecOn = true;
  const float loss = m_adaptation.GetLossRatio();
  // A probe without loss has nothing to repair, so it gets a fixed count and a zero ratio instead
  // of the allocator's answer.
  if (m_adaptation.IsProbingWithoutLoss()) {
    m_targetR = kPaddingRepairCount;
    m_fecToRtpRatio = 0;
  } else {
    TakeRepairCountFromAllocator(nowMs);
  }
  if (m_adaptation.IsAtMaximum()) m_fecFactor = kFecFactorAtMaximum;
  // The allocator has already given its repair count by now, from the state it had before this
  // reset. UpdateConfig comes last because it publishes what the lines above have set.
  Reset();
  UpdateConfig(nowMs);
  TraceSwitch("HybridFecCtrl::TurnOnFec", loss);
}

void HybridFecCtrl::UpdateRepairCount(uint32_t nowMs) {
  // While probing, the count stays as it is, so the padding count chosen in TurnOnFec is not
  // replaced.
  if (IsRepairingLoss() && !m_adaptation.IsProbing()) TakeRepairCountFromAllocator(nowMs);
}

void HybridFecCtrl::TakeRepairCountFromAllocator(uint32_t nowMs) {
  SetRepairCount(m_allocator->GetRepairCount(m_encoderStats.max_K, m_protectLevel, nowMs));
}

/// The update timer is never started, so that an update is due on every feedback.
void HybridFecCtrl::UpdateConfig(uint32_t nowMs) {
  if (!m_allocator) return;
  // The order matters: the new ratio has to reach the allocator before it updates the split, and
  // Publish then reads the FEC bandwidth from that split.
  m_allocator->SetFecToRtpRatio(UpdateFecFactor(nowMs));
  m_allocator->UpdateAllocationEvent(nowMs);
  Publish(MakeDynamicConfig(kovi::FecConfigKind::Hybrid, GetAllocation().fecBandwidth), nowMs);
}

void HybridFecCtrl::Reset() {
  CDynamicFecCtrl::Reset();
  if (m_allocator) m_allocator->Reset();
}

kovi::ResilienceAllocation HybridFecCtrl::GetAllocation() const {
  return m_allocator ? m_allocator->GetAllocation() : kovi::ResilienceAllocation{};
}

kovi::AllocatorRtxMode HybridFecCtrl::GetRtxMode() const {
  return m_allocator ? m_allocator->GetRtxMode() : kovi::AllocatorRtxMode::Normal;
}

void HybridFecCtrl::SetDelayBudget(uint32_t delayBudgetMs) {
  CDynamicFecCtrl::SetDelayBudget(delayBudgetMs);
  if (m_allocator) m_allocator->SetDelayBudget(delayBudgetMs);
}

void HybridFecCtrl::SetLogPrefix(const std::string& prefix) {
  CDynamicFecCtrl::SetLogPrefix(prefix);
  if (m_allocator) m_allocator->SetLogPrefix(prefix);
}

void HybridFecCtrl::SetLossIntervalToTurnOnFec(uint32_t intervalMs) {
  CDynamicFecCtrl::SetLossIntervalToTurnOnFec(intervalMs);
  // ShouldTurnOnFec asks only the allocator, so the interval has to reach it to affect the switch.
  if (m_allocator) m_allocator->SetLossIntervalToTurnOnFec(intervalMs);
}

void HybridFecCtrl::SetLossIntervalToTurnOffFec(uint32_t intervalMs) {
  CDynamicFecCtrl::SetLossIntervalToTurnOffFec(intervalMs);
  if (m_allocator) m_allocator->SetLossIntervalToTurnOffFec(intervalMs);
}

void HybridFecCtrl::SetLossThresholdToTurnOnFec(float threshold) {
  CDynamicFecCtrl::SetLossThresholdToTurnOnFec(threshold);
  if (m_allocator) m_allocator->SetLossThresholdToTurnOnFec(threshold);
}

void HybridFecCtrl::SetTargetLoss(float targetLoss) {
  // fmax drops a NaN in favour of its other argument, so NaN and 0 both end at 0.00001, while 2
  // ends at 1.
  const float limited = std::fmin(std::fmax(targetLoss, kMinTargetLoss), 1.0f);
  CDynamicFecCtrl::SetTargetLoss(limited);
  if (m_allocator) m_allocator->SetTargetLoss(limited);
}

void HybridFecCtrl::SetNackInterval(uint32_t intervalMs) {
  if (m_allocator) m_allocator->SetNackInterval(intervalMs);
}

void HybridFecCtrl::SetEffectiveFecDelay(uint32_t delayMs) {
  if (m_allocator) m_allocator->SetEffectiveFecDelay(delayMs);
}

void HybridFecCtrl::SetSenderReport(const kovi::SenderReport& report) {
  if (m_allocator) m_allocator->SetSenderReport(report);
}

void HybridFecCtrl::SetMaxMediaBandwidth(uint32_t bandwidth) {
  if (m_allocator) m_allocator->SetMaxMediaBandwidth(bandwidth);
}

void HybridFecCtrl::SetMinMediaBandwidth(uint32_t bandwidth) {
  if (m_allocator) m_allocator->SetMinMediaBandwidth(bandwidth);
}

void HybridFecCtrl::SetAllocationMode(kovi::AllocationMode mode) {
  // Nothing is published from here; a configuration that reflects the new mode has to wait for
  // UpdateConfig.
  if (m_allocator) m_allocator->SetAllocationMode(mode);
}
