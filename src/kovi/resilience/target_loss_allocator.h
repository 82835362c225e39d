#pragma once

#include <cstdint>

#include "kovi/resilience/even_allocator.h"
#include "kovi/resilience/peak_hold.h"

namespace kovi {

/// Splits like the even allocator, but solves the repair count for the target loss. It switches FEC
/// by its owner's view of the loss, and so has no use for settings of its own about that.
class TargetLossAdjustmentAllocator final : public LossExponentialEvenAllocator {
 public:
  explicit TargetLossAdjustmentAllocator(AllocatorOwner owner);

  void UpdateAdaptationFeedback(const AdaptationFeedback& feedback, uint32_t nowMs) override;
  uint32_t GetRepairCount(uint32_t maxK, FecProtectLevel level, uint32_t nowMs) override;
  void SetLossIntervalToTurnOnFec(uint32_t) override {}
  void SetLossIntervalToTurnOffFec(uint32_t) override {}
  void SetLossThresholdToTurnOnFec(float) override {}
  void Reset() override {}

 private:
  const CLossRatioHandler& DecidingLoss() const override {
    return m_owner.adaptation.LossHandler();
  }

  PeakHold m_repairCountPeak;
};

}  // namespace kovi
