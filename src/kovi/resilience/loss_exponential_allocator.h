#pragma once

#include <cstdint>
#include <string>

#include "kovi/resilience/loss_ratio_handler.h"
#include "kovi/resilience/resilience_allocator.h"
#include "kovi/resilience/rtx_ctrl.h"

namespace kovi {

/// Sends FEC against the loss that retransmission leaves, which falls exponentially with the rounds
/// that fit into the FEC delay. FEC is served first, then retransmission, then media.
class LossExponentialAllocator : public ResilienceBWAllocator {
 public:
  explicit LossExponentialAllocator(AllocatorOwner owner);

  void UpdateAdaptationFeedback(const AdaptationFeedback& feedback, uint32_t nowMs) override;
  uint32_t GetRepairCount(uint32_t maxK, FecProtectLevel level, uint32_t nowMs) override;
  void SetLossIntervalToTurnOnFec(uint32_t intervalMs) override;
  void SetLossIntervalToTurnOffFec(uint32_t intervalMs) override;
  void SetLossThresholdToTurnOnFec(float threshold) override;
  bool ShouldTurnOnFec() const override;
  bool ShouldTurnOffFec() const override;
  void Reset() override { m_residualLossHandler.Reset(); }
  void UpdateAllocationEvent(uint32_t nowMs) override;
  const ResilienceAllocation& GetAllocation() const override { return m_allocation; }
  AllocatorRtxMode GetRtxMode() const override;
  void SetLogPrefix(const std::string& prefix) override;

 protected:
  /// The loss by which FEC is switched.
  virtual const CLossRatioHandler& DecidingLoss() const { return m_residualLossHandler; }

  void UpdatePath(const AdaptationFeedback& feedback, uint32_t nowMs);
  float GetResidualLoss(float loss) const;
  uint32_t GetRetransmissionTimes() const;

  /// The path as the retransmission controller is to see it.
  AdaptationFeedback MakeRtxFeedback(uint32_t bandwidth, uint32_t nowMs);

  /// Loss goes on at the last step of a downgrade, and protection does not help against it.
  bool IsCongested() const;

  rtx::CKoviRtxCtrl m_rtxCtrl{kMaxRtxRatio};
  ResilienceAllocation m_allocation;

 private:
  static constexpr float kMaxRtxRatio = 1;

  uint32_t GetEffectiveRtt(uint32_t nowMs);
  uint32_t GetRTXRate(uint32_t nowMs, uint32_t bandwidth);

  CLossRatioHandler m_residualLossHandler;
  float m_lastLoss = 0;

  /// The time of one round of retransmission; never 0.
  uint32_t m_effectiveRttMs = kDefaultNackIntervalMs;
};

}  // namespace kovi
