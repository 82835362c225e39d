#include "kovi/call/legacy_call.h"

#include <algorithm>
#include <utility>

#include "foundations/arithmetic.h"
#include "foundations/state_masks.h"
#include "kovi/call/legacy_session.h"
#include "kovi/call/time_units.h"

namespace kovi {

using lumo::BitsToBytes;

LegacyCallImpl::LegacyCallImpl(lumo::AdjustmentPolicy policy, ConnectionType connectionType,
                               std::string logPrefix)
    : m_evaluator(lumo::CreateBandwidthEvaluator(connectionType, 0, policy)),
      m_adjustmentPolicy(policy),
      m_connectionType(connectionType),
      m_logPrefix(std::move(logPrefix)) {
  m_evaluator->SetLogPrefix(m_logPrefix);
  m_evaluator->EnableProbing(false, 0);
  m_evaluator->AddSink(this);
}

LegacyCallImpl::~LegacyCallImpl() {
  for (SessionData* session : GetStartedSessions<SessionData>()) session->Stop();
  m_evaluator->RemoveSink(this);
}

std::unique_ptr<SessionData> LegacyCallImpl::CreateSessionData(const Call::SessionPolicy& policy) {
  return std::make_unique<SessionData>(*this, policy);
}

void LegacyCallImpl::SetCurrentBandwidth(uint32_t bps) {
  Impl::SetCurrentBandwidth(bps);
  ConfigureEvaluator(bps, 0, 0);
  DistributeBandwidth(bps, 0);
}

void LegacyCallImpl::SetBandwidthEstimate(uint32_t bps) { m_evaluator->SetBandwidthEstimate(bps); }

void LegacyCallImpl::IncomingRtcpReport(Call::Session id, uint32_t time, const RtcpReport* report) {
  const int64_t timeUs = UnwrapReportTime(time);
  auto& session = GetStartedSession<SessionData>(id);
  if (const auto* feedback = dynamic_cast<const RateAdaptationFeedback*>(report)) {
    session.OnRateAdaptationFeedback(*feedback, timeUs);
  } else if (const auto* fecFeedback = dynamic_cast<const FecFeedback*>(report)) {
    session.OnFecFeedback(*fecFeedback, timeUs);
  }
  ReallocateAndNotify();
}

void LegacyCallImpl::NotifySendBlock(Call::Session id) {
  GetStartedSession<SessionData>(id).NotifySendBlock();
}

void LegacyCallImpl::SetMaxAdjustInterval(float intervalMs) {
  SetEvaluatorOption(lumo::OPT_MAX_ADJUST_INTERVAL, lumo::SaturateCast<uint32_t>(intervalMs));
}

void LegacyCallImpl::SetPeriodicLogInterval(float intervalSec) {
  m_evaluator->SetPeriodicLogInterval(SecondsToMs(intervalSec));
}

void LegacyCallImpl::OnMaxBandwidthChanged() {
  const uint32_t maxBps = GetTotalPolicyMaxBandwidth();
  ConfigureEvaluator(GetCurrentBandwidth(), 0, maxBps);
  DistributeBandwidth(std::min(GetCurrentBandwidth(), maxBps), maxBps);
}

void LegacyCallImpl::OnMinBandwidthChanged() {
  const uint32_t minBps = GetTotalMinBandwidth();
  ConfigureEvaluator(GetCurrentBandwidth(), minBps, 0);
  DistributeBandwidth(std::max(GetCurrentBandwidth(), minBps), 0);
}

void LegacyCallImpl::UpdateEvaluatorRange() {
  const uint32_t minBps = GetTotalMinBandwidth();
  const uint32_t maxBps = GetTotalPolicyMaxBandwidth();
  const uint32_t currentBps = std::min(std::max(GetCurrentBandwidth(), minBps), maxBps);
  ConfigureEvaluator(currentBps, minBps, maxBps);
  DistributeBandwidth(currentBps, maxBps);
}

void LegacyCallImpl::ConfigureEvaluator(uint32_t currentBps, uint32_t minBps, uint32_t maxBps) {
  m_evaluator->SetConfig({BitsToBytes(currentBps), BitsToBytes(minBps), BitsToBytes(maxBps)});
}

void LegacyCallImpl::OnAdjustment(lumo::BandwidthState state, uint32_t bandwidth,
                                  const lumo::NetworkMonitorReport* report,
                                  lumo::IBandwidthEvaluator* /*from*/) {
  m_evaluatedState = state;
  m_evaluatedBps = lumo::BytesToBits(bandwidth);

  const uint32_t wantedBps = GetTotalMaxBandwidth();
  DistributeBandwidth(m_evaluatedBps, wantedBps);
  m_evaluator->SetRequiredBandwidth(BitsToBytes(wantedBps));
  m_evaluator->EnableProbing(bandwidth < BitsToBytes(wantedBps), UsToTick(m_lastReportTimeUs));
  FollowEvaluation(state, m_evaluatedBps);

  for (SessionData* session : GetStartedSessions<SessionData>()) {
    session->UpdateNetworkStatus(*report, m_lastReportTimeUs);
  }
}

// The evaluator is capped by what the sessions can use, so a lower result is taken for the path's
// only when it is a downgrade.
void LegacyCallImpl::FollowEvaluation(lumo::BandwidthState state, uint32_t evaluatedBps) {
  const uint32_t currentBps = GetCurrentBandwidth();
  const bool downgrading = (state & lumo::kDowngrading) != 0;
  if ((state & lumo::BANDWIDTH_ROLLBACK) != 0 && m_beforeDowngradeBps > currentBps) {
    m_currentBps = std::exchange(m_beforeDowngradeBps, 0);
  } else if (downgrading || evaluatedBps > currentBps) {
    if (downgrading && m_beforeDowngradeBps == 0) m_beforeDowngradeBps = currentBps;
    m_currentBps = evaluatedBps;
    if (evaluatedBps >= m_beforeDowngradeBps) m_beforeDowngradeBps = 0;
  }
}

}  // namespace kovi
