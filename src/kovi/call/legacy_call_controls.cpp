// The call-level controls of a legacy call.

#include "foundations/arithmetic.h"
#include "kovi/call/legacy_call.h"
#include "kovi/call/time_units.h"

namespace kovi {

void LegacyCallImpl::SetControl(const ControlSetterBase& setter) {
  using Self = LegacyCallImpl;
  const bool served =
      Dispatch<&Self::TotalSendRateSetter, &Self::EnableRobustRollbackSetter,
               &Self::EnableBandwidthOversubscriptionSetter, &Self::EnableBandwidthMetricsSetter,
               &Self::EnableProbeOnDowngradeSetter, &Self::InherentLossDetectParamsSetter,
               &Self::EnableAgreedUpspeedingSetter, &Self::TriggerAdjustmentTimeSetter,
               &Self::EnableImmediateDowngradeSetter, &Self::EnableProbingControlParamsSetter,
               &Self::EnableFastProbingSetter, &Self::EnableDelayControlParamsSetter>(*this,
                                                                                      setter);
  if (!served) Impl::SetControl(setter);
}

void LegacyCallImpl::GetControl(ControlGetterBase& getter) {
  using Self = LegacyCallImpl;
  const bool served =
      Dispatch<&Self::EstimatedBandwidthGetter, &Self::BandwidthMetricsGetter,
               &Self::EnableProbeOnDowngradeGetter, &Self::InherentLossDetectParamsGetter,
               &Self::EnableAgreedUpspeedingGetter, &Self::EnableImmediateDowngradeGetter,
               &Self::EnableProbingControlParamsGetter, &Self::EnableFastProbingGetter,
               &Self::EnableDelayControlParamsGetter>(*this, getter);
  if (!served) Impl::GetControl(getter);
}

void LegacyCallImpl::EstimatedBandwidthGetter(Get<CallCtrlEstimatedBandwidth> bandwidth) const {
  *bandwidth = ClampToCall(m_evaluatedBps);
}

void LegacyCallImpl::EnableBandwidthOversubscriptionSetter(
    Set<CallCtrlEnableBandwidthOversubscription> enable) {
  m_oversubscription = *enable;
  if (m_oversubscription) return;
  for (const auto& session : m_sessions) {
    if (session) session->MarkForOversubscription(false);
  }
}

void LegacyCallImpl::EnableProbeOnDowngradeSetter(Set<CallCtrlEnableProbeOnDowngrade> enable) {
  m_probeOnDowngrade = *enable;
}

void LegacyCallImpl::EnableProbeOnDowngradeGetter(
    Get<CallCtrlEnableProbeOnDowngrade> enabled) const {
  *enabled = m_probeOnDowngrade;
}

void LegacyCallImpl::TriggerAdjustmentTimeSetter(Set<Call::CallCtrlTriggerAdjustmentTime> time) {
  const lumo::NetworkMonitorReport nothing;
  m_evaluator->OnAdjustment(UsToTick(ToCallTime(*time)), lumo::BANDWIDTH_HOLD, &nothing, nullptr);
}

void LegacyCallImpl::TotalSendRateSetter(Set<CallCtrlTotalSendRate> rate) {
  m_evaluator->SetTotalSendRate(lumo::BitsToBytes(*rate));
}

void LegacyCallImpl::EnableRobustRollbackSetter(Set<CallCtrlEnableRobustRollback> params) {
  m_evaluator->ConfigureRobustRollback(*params);
}

void LegacyCallImpl::EnableBandwidthMetricsSetter(Set<CallCtrlEnableBandwidthMetrics> enable) {
  m_evaluator->EnableBandwidthMetrics(*enable);
}

void LegacyCallImpl::BandwidthMetricsGetter(Get<CallCtrlBandwidthMetrics> metrics) {
  *metrics = m_evaluator->GetAndResetBandwidthMetricsBps();
}

void LegacyCallImpl::InherentLossDetectParamsSetter(Set<CallCtrlInherentLossDetectParams> params) {
  if (*params == m_inherentLoss) return;
  Require(params->enableInherentLossDetect != 0 || params->enableBandwidthRollback == 0,
          CallError::OptionSetFailed);
  SetEvaluatorOption(lumo::OPT_INHERENT_LOSS_DETECT, params->enableInherentLossDetect);
  SetEvaluatorOption(lumo::OPT_BANDWIDTH_ROLLBACK, params->enableBandwidthRollback);
  m_inherentLoss = *params;
}

void LegacyCallImpl::InherentLossDetectParamsGetter(
    Get<CallCtrlInherentLossDetectParams> params) const {
  *params = m_inherentLoss;
}

void LegacyCallImpl::EnableAgreedUpspeedingSetter(Set<CallCtrlEnableAgreedUpspeeding> enable) {
  m_evaluator->EnableAgreedUpspeeding(*enable);
}

void LegacyCallImpl::EnableAgreedUpspeedingGetter(
    Get<CallCtrlEnableAgreedUpspeeding> enabled) const {
  *enabled = m_evaluator->IsAgreedUpspeedingEnabled();
}

void LegacyCallImpl::EnableImmediateDowngradeSetter(Set<CallCtrlEnableImmediateDowngrade> enable) {
  m_evaluator->EnableImmediateDowngrade(*enable);
}

void LegacyCallImpl::EnableImmediateDowngradeGetter(
    Get<CallCtrlEnableImmediateDowngrade> enabled) const {
  *enabled = m_evaluator->IsImmediateDowngradeEnabled();
}

void LegacyCallImpl::EnableProbingControlParamsSetter(
    Set<CallCtrlEnableProbingControlParams> params) {
  m_evaluator->SetProbingControlParams(*params);
}

void LegacyCallImpl::EnableProbingControlParamsGetter(
    Get<CallCtrlEnableProbingControlParams> params) const {
  *params = m_evaluator->GetProbingControlParams();
}

void LegacyCallImpl::EnableFastProbingSetter(Set<CtrlEnableFastProbing> enable) {
  m_evaluator->EnableFastProbing(*enable);
}

void LegacyCallImpl::EnableFastProbingGetter(Get<CtrlEnableFastProbing> enabled) const {
  *enabled = m_evaluator->IsFastProbingEnabled();
}

void LegacyCallImpl::EnableDelayControlParamsSetter(Set<CtrlEnableDelayControlParams> params) {
  m_evaluator->SetDelayControlParams(*params);
}

void LegacyCallImpl::EnableDelayControlParamsGetter(
    Get<CtrlEnableDelayControlParams> params) const {
  *params = m_evaluator->GetDelayControlParams();
}

}  // namespace kovi
