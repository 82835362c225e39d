#pragma once

#include <cstdint>
#include <string>

#include "foundations/tick_timer.h"
#include "kovi/resilience/adaptation_handler.h"
#include "kovi/resilience/fec_ctrl.h"
#include "kovi/resilience/fec_feedback_handler.h"
#include "kovi/resilience/network_loss_filter.h"
#include "kovi/resilience/optimised_fec_share.h"
#include "kovi/resilience/protection_decider.h"

/// Turns FEC on when loss has lasted or padding is wanted, sizes it by the loss, and turns it off
/// when the loss is gone or FEC does not help.
class CDynamicFecCtrl : public CFecCtrl {
 public:
  CDynamicFecCtrl() = default;

  void OnFecFeedback(const kovi::FecFeedbackStats& stats, uint32_t nowMs) override;
  void UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) override;
  void UpdateFecEncoderStats(const kovi::FecEncodeStats& stats) override;
  void SetTargetR(int32_t targetR) override;
  void SetMaxK(uint32_t maxK) override;
  void SetLogPrefix(const std::string& prefix) override;
  void SetLossIntervalToTurnOnFec(uint32_t intervalMs) override;
  void SetLossIntervalToTurnOffFec(uint32_t intervalMs) override;
  void SetLossThresholdToTurnOnFec(float threshold) override;
  FecEffect IsFecTakingEffect() const override { return m_fecFeedback.IsFecTakingEffect(); }
  bool IsDowngrading() const override { return m_adaptation.IsDowngradeActive(); }
  void SetDynamicFecMode(kovi::DynamicFecMode mode) override;
  void SetFecProtectLevel(FecProtectLevel level) override { m_protectLevel = level; }
  void SetTargetLoss(float targetLoss) override;
  kovi::ResilienceMode GetResilienceMode(uint32_t holdMs, uint32_t nowMs, float nackIntervalSec,
                                         uint32_t packetRate, uint32_t extraPacketRate) override;

 protected:
  static constexpr float kDefaultTargetLoss = 0.0001f;
  static constexpr float kHybridTargetLoss = 0.00005f;

  /// A sender that has all the bandwidth it wants can afford more FEC from the start.
  static constexpr double kFecFactorAtMaximum = 2;

  explicit CDynamicFecCtrl(float targetLoss) : m_targetLoss(targetLoss) {}

  virtual bool ShouldTurnOnFec(uint32_t nowMs);
  virtual bool ShouldTurnOffFec(uint32_t nowMs);
  virtual void UpdateRepairCount(uint32_t nowMs);
  virtual void UpdateConfig(uint32_t nowMs);

  /// Each switches and publishes, or does nothing when FEC already is on or off.
  virtual void TurnOnFec(uint32_t nowMs);
  virtual void TurnOffFec(uint32_t nowMs);

  /// Forgets the loss seen so far.
  virtual void Reset();

  /// FEC is on, and there is loss that can be put down to the link.
  bool IsRepairingLoss() const;

  uint32_t RepairCountFromTable() const;

  /// Sets the ratio too, for blocks of the size that the encoder makes.
  void SetRepairCount(uint32_t repairCount);

  /// Steps the factor, and answers the ratio that the budget is to be split by.
  double UpdateFecFactor(uint32_t nowMs);

  kovi::FecConfig MakeDynamicConfig(kovi::FecConfigKind kind, uint32_t fecBudget) const;
  void TraceSwitch(const char* name, float loss) const;

  CFecFBHandler m_fecFeedback;
  CAdaptFBHandler m_adaptation;
  bool m_fecOn = false;
  int32_t m_targetR = kovi::kNoFec;
  kovi::FecEncodeStats m_encoderStats;
  FecProtectLevel m_protectLevel = FecProtectLevel::Highest;

  /// The encoder cannot always fill its blocks, so the budget is this many times the ratio.
  double m_fecFactor = 1;

 private:
  bool TurnOffIfIneffective(uint32_t nowMs);
  bool TurnOffIfUnneeded(uint32_t nowMs);
  bool IsUpdateDue(uint32_t nowMs) const;
  bool HasPathChanged() const;
  void Refresh(uint32_t nowMs);
  void ChooseFirstRepairCount();
  void ChooseFirstFecFactor();
  void StepFecFactor();
  uint32_t UpdateMediaBudget(uint32_t nowMs);
  int32_t GetTargetR() const;
  uint32_t CurrentMaxK() const { return m_fixedTargetR ? m_maxK : m_encoderStats.max_K; }
  bool IsOptimisedMode() const { return m_mode == kovi::DynamicFecMode::Optimised; }
  bool IsOptimising() const { return IsOptimisedMode() && m_fecOn; }

  tick_timer m_updateTimer;
  tick_timer m_factorTimer;

  /// A downgrade has reached its last step before the receiver could tell whether FEC helps.
  bool m_effectCheckPending = false;

  uint32_t m_maxK = kovi::kMaxFecBlockK;
  bool m_fixedTargetR = false;
  kovi::DynamicFecMode m_mode = kovi::DynamicFecMode::LossAndBurst;
  kovi::NetworkLossFilter m_networkLossFilter;
  float m_targetLoss = kDefaultTargetLoss;
  kovi::OptimisedFecShare m_optimisedShare;
  kovi::ProtectionDecider m_protectionDecider;
};
