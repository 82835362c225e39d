#pragma once

#include <cstdint>
#include <string>

#include <kovi/fec_config.h>
#include <lumo/bandwidth_state.h>

#include "kovi/resilience/fec_ctrl_interface.h"
#include "kovi/resilience/loss_burst_detector.h"

/// The settings that all FEC controllers keep. It ignores whatever only some of them use.
class CFecCtrl : public IKoviFecCtrl {
 public:
  void OnFecFeedback(const kovi::FecFeedbackStats&, uint32_t) override {}
  void UpdateAdaptationFeedback(const kovi::AdaptationFeedback&, uint32_t) override {}
  void UpdateFecEncoderStats(const kovi::FecEncodeStats&) override {}
  void SetBudgetListener(IFecBudgetListener* listener) override { m_budgetListener = listener; }
  void SetFecConfigSink(IFecConfigSink* sink) override { m_configSink = sink; }
  void SetDelayBudget(uint32_t delayBudgetMs) override { m_delayBudgetMs = delayBudgetMs; }
  void SetMaxFecToRtpRatio(double ratio) override;
  double GetMaxFecToRtpRatio() const override { return m_maxFecToRtpRatio; }
  void SetUpdateInterval(uint32_t intervalMs) override { m_updateIntervalMs = intervalMs; }
  void SetTargetR(int32_t) override {}
  void SetMaxK(uint32_t) override {}
  void SetLogPrefix(const std::string& prefix) override { m_logPrefix = prefix; }
  void SetFecBudgetFactor(float factor) override;
  void SetLossIntervalToTurnOnFec(uint32_t) override {}
  void SetLossIntervalToTurnOffFec(uint32_t) override {}
  void SetLossThresholdToTurnOnFec(float) override {}
  FecEffect IsFecTakingEffect() const override { return FecEffect::Undecided; }
  bool IsDowngrading() const override { return false; }
  void SetDynamicFecMode(kovi::DynamicFecMode) override {}
  void SetFecProtectLevel(FecProtectLevel) override {}
  void SetTargetLoss(float) override {}
  void SetFecOnOffDelayLimit(uint32_t, uint32_t) override {}
  void UpdateLossBurst(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) override;
  void SetLossBurstConfig(const kovi::LossBurstConfig& config) override;
  bool IsLossBurstDetected() const override { return m_lossBurstDetector.IsDetected(); }
  kovi::ResilienceMode GetResilienceMode(uint32_t, uint32_t, float, uint32_t, uint32_t) override {
    return kovi::ResilienceMode::None;
  }

 protected:
  /// The ratio of a block, but no more than the maximum. `sourceCount` must not be 0.
  double CappedRatio(int32_t repairCount, uint32_t sourceCount) const;

  /// Gives the listener its say, and answers the media budget that then stands.
  uint32_t SettleMediaBudget(uint32_t bandwidth, uint32_t mediaBudget, lumo::BandwidthState state,
                             uint32_t nowMs) const;

  /// The fields that every controller fills alike.
  kovi::FecConfig MakeConfig(uint32_t bandwidth, lumo::BandwidthState state) const;

  void Publish(const kovi::FecConfig& config, uint32_t nowMs) const;

  static constexpr uint32_t kDefaultUpdateIntervalMs = 10000;

  /// The repair packets of a block while FEC serves only as probing padding.
  static constexpr int32_t kPaddingRepairCount = 1;

  uint32_t m_delayBudgetMs = kovi::kDefaultFecDelayBudgetMs;
  double m_maxFecToRtpRatio = 1;
  double m_fecToRtpRatio = 0;
  uint32_t m_updateIntervalMs = kDefaultUpdateIntervalMs;
  std::string m_logPrefix;
  float m_budgetFactor = 1;

 private:
  IFecBudgetListener* m_budgetListener = nullptr;
  IFecConfigSink* m_configSink = nullptr;
  kovi::LossBurstDetector m_lossBurstDetector;
};
