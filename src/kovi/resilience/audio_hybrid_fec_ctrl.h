#pragma once

#include <cstdint>
#include <string>

#include "kovi/resilience/dynamic_fec_ctrl.h"
#include "kovi/resilience/trend_estimator.h"

/// Leaves the repair to retransmission for as long as that is fast enough.
class CAudioHybridFecCtrl final : public CDynamicFecCtrl {
 public:
  CAudioHybridFecCtrl() : CDynamicFecCtrl(kHybridTargetLoss) {}

  void UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) override;
  void SetLogPrefix(const std::string& prefix) override;

  /// The limits can only be lowered from their defaults.
  void SetFecOnOffDelayLimit(uint32_t turnOnMs, uint32_t turnOffMs) override;

 private:
  static constexpr uint32_t kMaxTurnOnDelayMs = 400;
  static constexpr uint32_t kMaxTurnOffDelayMs = 300;
  static constexpr uint32_t kMinRttMs = 10;

  bool ShouldTurnOnFec(uint32_t nowMs) override;
  bool ShouldTurnOffFec(uint32_t nowMs) override;

  uint32_t m_rtxDelayEsti = 0;    ///< The ms that retransmission would take.
  uint32_t m_rtxFastSinceMs = 0;  ///< 0 unless that is within the turn-off limit.
  uint32_t m_delayLimitToTurnOnFec = kMaxTurnOnDelayMs;
  uint32_t m_delayLimitToTurnOffFec = kMaxTurnOffDelayMs;
  rtx::CKoviLSMTrendEstimator m_rttTrend{kMinRttMs, UINT32_MAX};
  float m_avgLossRate = 0;
};
