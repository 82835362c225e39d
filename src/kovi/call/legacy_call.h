#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <lumo/bandwidth_evaluator.h>

#include "foundations/option_payload.h"
#include "kovi/call/call_error.h"
#include "kovi/call/call_impl.h"

namespace kovi {

/// A call whose bandwidth comes from a bandwidth evaluator, which hears the network monitors of the
/// started sessions. The evaluator counts in bytes per second.
class LegacyCallImpl final : public lumo::IBandwidthEvaluatorSink, public Call::Impl {
 public:
  class SessionData;

  LegacyCallImpl(lumo::AdjustmentPolicy policy, ConnectionType connectionType,
                 std::string logPrefix);
  ~LegacyCallImpl() override;

  void SetCurrentBandwidth(uint32_t bps) override;
  void SetBandwidthEstimate(uint32_t bps) override;
  void IncomingRtcpReport(Call::Session id, uint32_t time, const RtcpReport* report) override;
  void NotifySendBlock(Call::Session id) override;
  void SetMaxAdjustInterval(float intervalMs) override;
  void SetControl(const ControlSetterBase& setter) override;
  void GetControl(ControlGetterBase& getter) override;
  void SetPeriodicLogInterval(float intervalSec) override;

  void OnAdjustment(lumo::BandwidthState state, uint32_t bandwidth,
                    const lumo::NetworkMonitorReport* report,
                    lumo::IBandwidthEvaluator* from) override;

 private:
  std::unique_ptr<kovi::SessionData> CreateSessionData(const Call::SessionPolicy& policy) override;
  void OnMaxBandwidthChanged() override;
  void OnMinBandwidthChanged() override;

  /// Fits the evaluator and the shares to what the started sessions can use.
  void UpdateEvaluatorRange();

  /// In bits per second. Less than a byte leaves a value as it is.
  void ConfigureEvaluator(uint32_t currentBps, uint32_t minBps, uint32_t maxBps);

  template <typename T>
  void SetEvaluatorOption(lumo::EvaluatorOption option, T value) {
    const bool taken = m_evaluator->SetOption(option, &value, sizeof value) == lumo::kSuccess;
    Require(taken, CallError::OptionSetFailed);
  }

  void FollowEvaluation(lumo::BandwidthState state, uint32_t evaluatedBps);

  void TotalSendRateSetter(Set<CallCtrlTotalSendRate> rate);
  void EnableRobustRollbackSetter(Set<CallCtrlEnableRobustRollback> params);
  void EnableBandwidthOversubscriptionSetter(Set<CallCtrlEnableBandwidthOversubscription> enable);
  void EnableBandwidthMetricsSetter(Set<CallCtrlEnableBandwidthMetrics> enable);
  void EnableProbeOnDowngradeSetter(Set<CallCtrlEnableProbeOnDowngrade> enable);
  void InherentLossDetectParamsSetter(Set<CallCtrlInherentLossDetectParams> params);
  void EnableAgreedUpspeedingSetter(Set<CallCtrlEnableAgreedUpspeeding> enable);
  void TriggerAdjustmentTimeSetter(Set<Call::CallCtrlTriggerAdjustmentTime> time);
  void EnableImmediateDowngradeSetter(Set<CallCtrlEnableImmediateDowngrade> enable);
  void EnableProbingControlParamsSetter(Set<CallCtrlEnableProbingControlParams> params);
  void EnableFastProbingSetter(Set<CtrlEnableFastProbing> enable);
  void EnableDelayControlParamsSetter(Set<CtrlEnableDelayControlParams> params);

  void BandwidthMetricsGetter(Get<CallCtrlBandwidthMetrics> metrics);
  void EnableProbeOnDowngradeGetter(Get<CallCtrlEnableProbeOnDowngrade> enabled) const;
  void InherentLossDetectParamsGetter(Get<CallCtrlInherentLossDetectParams> params) const;
  void EnableAgreedUpspeedingGetter(Get<CallCtrlEnableAgreedUpspeeding> enabled) const;
  void EstimatedBandwidthGetter(Get<CallCtrlEstimatedBandwidth> bandwidth) const;
  void EnableImmediateDowngradeGetter(Get<CallCtrlEnableImmediateDowngrade> enabled) const;
  void EnableProbingControlParamsGetter(Get<CallCtrlEnableProbingControlParams> params) const;
  void EnableFastProbingGetter(Get<CtrlEnableFastProbing> enabled) const;
  void EnableDelayControlParamsGetter(Get<CtrlEnableDelayControlParams> params) const;

  std::unique_ptr<lumo::IBandwidthEvaluator> m_evaluator;
  lumo::AdjustmentPolicy m_adjustmentPolicy;
  ConnectionType m_connectionType;
  std::string m_logPrefix;
  lumo::BandwidthState m_evaluatedState = lumo::BANDWIDTH_REACH_MAX;
  uint32_t m_evaluatedBps = 0;
  uint32_t m_beforeDowngradeBps = 0;  ///< What a rollback returns to; 0 once it is regained.
  lumo::InherentLossDetectParams m_inherentLoss;
  bool m_probeOnDowngrade = true;
};

}  // namespace kovi
