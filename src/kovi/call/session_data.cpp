#include "kovi/call/session_data.h"

#include <optional>

#include "foundations/arithmetic.h"
#include "kovi/call/call_error.h"
#include "kovi/call/session_policy.h"

namespace kovi {
namespace {

uint32_t OrPolicy(uint32_t bps, uint32_t policyBps) { return bps != 0 ? bps : policyBps; }

void RequireWithin(uint32_t bps, uint32_t lowestBps, uint32_t highestBps) {
  Require(bps >= lowestBps, CallError::BandwidthTooLow);
  Require(bps <= highestBps, CallError::BandwidthTooHigh);
}

/// The largest session over its media. Nothing when the policy leaves no room above the media.
std::optional<float> PolicyOverhead(const Call::SessionPolicy& policy, float reserveRatio) {
  const Call::FecPolicy& fec = policy.fecPolicy;
  const Call::RtxPolicy& rtx = policy.rtxPolicy;
  switch (fec.type) {
    case FecType::None:
      if (rtx.mode == RtxMode::Repair) return 1 + rtx.maxRtxRatio;
      if (rtx.mode == RtxMode::ProbingPadding) return 1 + reserveRatio;
      break;
    case FecType::Static:
      return StaticFecOverhead(fec.fixed);
    case FecType::Dynamic:
      return 1 + fec.dynamic.maxFecToRtpRatio;
    case FecType::Hybrid:
      return 1 + rtx.maxRtxRatio + fec.hybrid.maxFecToRtpRatio;
    case FecType::Padding:
      return 1 + reserveRatio;
    case FecType::Alternating:
      return 1 + std::max(fec.alternating.maxFecToRtpRatio, rtx.maxRtxRatio);
  }
  return std::nullopt;
}

}  // namespace

SessionData::SessionData(const Call::SessionPolicy& policy)
    : m_policy(policy),
      m_minMediaBps(policy.min_media_bandwidth),
      m_maxMediaBps(policy.max_media_bandwidth) {
  ValidatePolicy(policy);
}

void SessionData::Start() {
  if (m_started) return;
  m_started = true;
  OnStart();
}

void SessionData::Stop() {
  if (!m_started) return;
  m_started = false;
  OnStop();
}

uint32_t SessionData::GetPolicyMaxSessionBandwidth() const {
  const std::optional<float> overhead = PolicyOverhead(m_policy, m_reserveRatio);
  if (!overhead) return m_maxMediaBps;
  return std::min(m_policy.max_session_bandwidth, lumo::Scale(m_maxMediaBps, *overhead));
}

uint32_t SessionData::GetMinSessionBandwidth() const {
  // The maximum can be dear to work out, and few sessions have this minimum.
  return m_minSessionBps == 0 ? 0 : std::min(m_minSessionBps, GetMaxBandwidth());
}

void SessionData::SetControl(const ControlSetterBase& setter, uint32_t /*nowMs*/) {
  const bool served = Dispatch<
      &SessionData::CheckedSetMaxMediaBandwidth, &SessionData::CheckedSetMinMediaBandwidth,
      &SessionData::CheckedSetMediaBandwidthLimits, &SessionData::CheckedSetNominalMediaBandwidth,
      &SessionData::CheckedSetFairBandwidthWeight, &SessionData::MinSessionBandwidthSetter>(*this,
                                                                                            setter);
  Require(served, CallError::Unsupported);
}

void SessionData::GetControl(ControlGetterBase& getter) {
  const bool served =
      Dispatch<&SessionData::MaxMediaBandwidthGetter, &SessionData::MinMediaBandwidthGetter,
               &SessionData::MediaBandwidthLimitsGetter, &SessionData::NominalMediaBandwidthGetter,
               &SessionData::FairBandwidthWeightGetter, &SessionData::MinSessionBandwidthGetter>(
          *this, getter);
  Require(served, CallError::Unsupported);
}

void SessionData::CheckedSetMaxMediaBandwidth(Set<Call::CtrlMaxMediaBandwidth> bandwidth) {
  const uint32_t maxBps = OrPolicy(bandwidth->val, m_policy.max_media_bandwidth);
  RequireWithin(maxBps, m_minMediaBps, m_policy.max_media_bandwidth);
  m_maxMediaBps = maxBps;
}

void SessionData::CheckedSetMinMediaBandwidth(Set<Call::CtrlMinMediaBandwidth> bandwidth) {
  const uint32_t minBps = OrPolicy(bandwidth->val, m_policy.min_media_bandwidth);
  RequireWithin(minBps, m_policy.min_media_bandwidth, m_maxMediaBps);
  if (GetFecType() == FecType::Static) {
    CheckFecBandwidth(m_policy.fecPolicy.fixed, minBps, m_policy.max_session_bandwidth);
  }
  m_minMediaBps = minBps;
}

void SessionData::CheckedSetMediaBandwidthLimits(Set<Call::CtrlMediaBandwidthLimits> limits) {
  const uint32_t minBps = OrPolicy(limits->min, m_policy.min_media_bandwidth);
  const uint32_t maxBps = OrPolicy(limits->max, m_policy.max_media_bandwidth);
  Require(m_policy.min_media_bandwidth <= minBps && minBps <= maxBps &&
              maxBps <= m_policy.max_media_bandwidth,
          CallError::InvalidControlParameter);
  m_minMediaBps = minBps;
  m_maxMediaBps = maxBps;
}

void SessionData::CheckedSetNominalMediaBandwidth(Set<Call::CtrlNominalMediaBandwidth> bandwidth) {
  if (*bandwidth != 0) RequireWithin(*bandwidth, m_minMediaBps, m_policy.max_media_bandwidth);
  m_nominalMediaBps = *bandwidth;
}

void SessionData::CheckedSetFairBandwidthWeight(Set<SessionCtrlFairBandwidthWeight> weight) {
  Require(*weight >= 0, CallError::InvalidControlParameter);
  m_fairWeight = *weight;
}

void SessionData::MinSessionBandwidthSetter(Set<SessionCtrlMinSessionBandwidth> bandwidth) {
  Require(*bandwidth <= m_policy.max_session_bandwidth, CallError::BandwidthTooHigh);
  m_minSessionBps = *bandwidth;
}

void SessionData::MaxMediaBandwidthGetter(Get<Call::CtrlMaxMediaBandwidth> bandwidth) const {
  *bandwidth = Bandwidth(m_maxMediaBps);
}

void SessionData::MinMediaBandwidthGetter(Get<Call::CtrlMinMediaBandwidth> bandwidth) const {
  *bandwidth = Bandwidth(m_minMediaBps);
}

void SessionData::MediaBandwidthLimitsGetter(Get<Call::CtrlMediaBandwidthLimits> limits) const {
  *limits = {m_minMediaBps, m_maxMediaBps};
}

void SessionData::NominalMediaBandwidthGetter(
    Get<Call::CtrlNominalMediaBandwidth> bandwidth) const {
  *bandwidth = m_nominalMediaBps;
}

void SessionData::MinSessionBandwidthGetter(Get<SessionCtrlMinSessionBandwidth> bandwidth) const {
  *bandwidth = GetMinSessionBandwidth();
}

void SessionData::FairBandwidthWeightGetter(Get<SessionCtrlFairBandwidthWeight> weight) const {
  *weight = m_fairWeight;
}

}  // namespace kovi
