#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <kovi/fec_config.h>
#include <kovi/rtx_config.h>
#include <kovi/sender_report.h>

#include "kovi/resilience/dynamic_fec_ctrl.h"
#include "kovi/resilience/resilience_allocation.h"
#include "kovi/resilience/resilience_allocator.h"

/// Sizes FEC and retransmission together, by an allocator, and publishes on every feedback. Until
/// it has an allocator it publishes nothing, and the settings meant for one are lost.
class HybridFecCtrl final : public CDynamicFecCtrl {
 public:
  HybridFecCtrl() : CDynamicFecCtrl(kHybridTargetLoss) {}

  void UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) override;
  void SetDelayBudget(uint32_t delayBudgetMs) override;
  void SetLogPrefix(const std::string& prefix) override;
  void SetLossIntervalToTurnOnFec(uint32_t intervalMs) override;
  void SetLossIntervalToTurnOffFec(uint32_t intervalMs) override;
  void SetLossThresholdToTurnOnFec(float threshold) override;
  void SetTargetLoss(float targetLoss) override;

  void SetNackInterval(uint32_t intervalMs);
  void SetEffectiveFecDelay(uint32_t delayMs);

  /// The split that goes with the configuration last published.
  kovi::ResilienceAllocation GetAllocation() const;

  /// Takes the report as it is, each rate in the field of its name.
  void SetSenderReport(const kovi::SenderReport& report);

  void SetMaxMediaBandwidth(uint32_t bandwidth);
  void SetMinMediaBandwidth(uint32_t bandwidth);

  /// The first call creates the allocator, which then stays.
  void SetResilienceAllocatorType(kovi::ResilienceAllocatorType type);

  void SetAllocationMode(kovi::AllocationMode mode);
  kovi::AllocatorRtxMode GetRtxMode() const;

 private:
  bool ShouldTurnOnFec(uint32_t nowMs) override;
  bool ShouldTurnOffFec(uint32_t nowMs) override;
  void UpdateRepairCount(uint32_t nowMs) override;
  void UpdateConfig(uint32_t nowMs) override;
  void TurnOnFec(uint32_t nowMs) override;
  void Reset() override;

  void TakeRepairCountFromAllocator(uint32_t nowMs);

  /// Never null while FEC is on, since only it can turn FEC on.
  std::unique_ptr<kovi::ResilienceBWAllocator> m_allocator;
};
