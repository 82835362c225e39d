#include "kovi/call/legacy_session.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"
#include "kovi/call/session_policy.h"
#include "kovi/call/time_units.h"
#include "kovi/resilience/hybrid_fec_ctrl.h"

namespace kovi {
namespace {

// The pace of the FEC controllers.
constexpr uint32_t kFecUpdateIntervalMs = 3000;
constexpr uint32_t kLossToTurnOnFecMs = 1100;
constexpr uint32_t kNoLossToTurnOffHybridFecMs = 5000;

/// Reports and controls bring times of their own. One that lags by no more than this counts as the
/// latest time, and not as a new start of the clock.
constexpr uint32_t kLongestClockLagMs = 10'000;

// The weights of a new sample.
constexpr float kLossWeight = 0.5f;
constexpr float kRttWeight = 0.2f;

float Smooth(float average, float sample, float weight) {
  return (1 - weight) * average + weight * sample;
}

}  // namespace

LegacySession::SessionData(LegacyCallImpl& call, const Call::SessionPolicy& policy)
    : kovi::SessionData(policy),
      m_call(call),
      m_logPrefix(call.m_logPrefix + " session: " + policy.name) {
  CreateFecCtrl();
  m_fec->SetFecConfigSink(this);

  const RtxMode rtxMode = policy.rtxPolicy.mode;
  if (rtxMode != RtxMode::None && rtxMode <= RtxMode::ProbingPadding) {
    m_rtx = rtx::CreateKoviRtxCtrl(policy.rtxPolicy.maxRtxRatio);
    m_rtx->SetLogPrefix(m_logPrefix);
    m_rtx->EnableRtx(true);
  }

  m_monitor = lumo::MakeNetworkMonitor(call.m_connectionType, call.m_adjustmentPolicy, m_logPrefix);
}

void LegacySession::CreateFecCtrl() {
  const Call::FecPolicy& policy = m_policy.fecPolicy;
  switch (policy.type) {
    case FecType::None:
    case FecType::Padding:
      InstallFecCtrl(FecCtrlType::NoFec);
      break;
    case FecType::Static:
      CreateStaticFecCtrl();
      break;
    case FecType::Dynamic:
      CreateDynamicFecCtrl(policy.dynamic.maxFecToRtpRatio);
      break;
    case FecType::Hybrid:
      CreateHybridFecCtrl(policy.hybrid);
      break;
    case FecType::Alternating:
      CreateDynamicFecCtrl(policy.alternating.maxFecToRtpRatio);
      m_fec->SetDynamicFecMode(DynamicFecMode::Optimised);
      break;
  }
}

void LegacySession::InstallFecCtrl(FecCtrlType type) {
  m_fec = CreateKoviFecCtrl(type);
  m_fec->SetLogPrefix(m_logPrefix);
}

void LegacySession::CreateStaticFecCtrl() {
  const Call::FecPolicy::StaticParams& block = m_policy.fecPolicy.fixed;
  InstallFecCtrl(block.dynamic != 0 ? FecCtrlType::Dynamic : FecCtrlType::Static);
  m_fec->SetTargetR(block.R);
  m_fec->SetMaxK(block.K);
  SetFecTiming();
  if (block.dynamic == 0) m_fecRatio = static_cast<float>(StaticFecBlockOverhead(block) - 1);
}

void LegacySession::CreateDynamicFecCtrl(float maxFecToRtpRatio) {
  InstallFecCtrl(FecCtrlType::Dynamic);
  m_fec->SetMaxFecToRtpRatio(maxFecToRtpRatio);
  LetFecFollowLoss();
}

void LegacySession::CreateHybridFecCtrl(const Call::FecPolicy::HybridParams& params) {
  InstallFecCtrl(FecCtrlType::Hybrid);
  m_hybridFec = static_cast<HybridFecCtrl*>(m_fec.get());
  m_fec->SetMaxFecToRtpRatio(params.maxFecToRtpRatio);

  // The allocator comes first, because the controller only passes its settings on.
  m_hybridFec->SetResilienceAllocatorType(params.allocatorType);
  m_hybridFec->SetAllocationMode(params.allocationMode);
  m_hybridFec->SetNackInterval(SecondsToMs(m_nackIntervalSec));
  ShareMediaLimits();
  LetFecFollowLoss();
  m_fec->SetLossIntervalToTurnOffFec(kNoLossToTurnOffHybridFecMs);
}

void LegacySession::SetFecTiming() {
  m_fec->SetUpdateInterval(kFecUpdateIntervalMs);
  m_fec->SetLossIntervalToTurnOnFec(kLossToTurnOnFecMs);
  m_fec->SetDelayBudget(SecondsToMs(m_maxResilienceDelaySec));
}

void LegacySession::LetFecFollowLoss() {
  m_fec->SetMaxK(kDynamicBlockK);
  m_fec->SetTargetR(kNoFec);
  m_fec->UpdateFecEncoderStats({.max_K = kDynamicBlockK, .avg_K = kDynamicBlockK});
  m_fec->SetFecBudgetFactor(1);
  SetFecTiming();
  m_fec->SetTargetLoss(GetTargetLoss());
}

void LegacySession::ShareMediaLimits() {
  if (m_hybridFec == nullptr) return;
  m_hybridFec->SetMinMediaBandwidth(m_minMediaBps);
  m_hybridFec->SetMaxMediaBandwidth(m_maxMediaBps);
}

void LegacySession::OnStart() {
  m_monitor->SetLossRateMonitorConfig(&m_lossRateMonitorConfig);
  m_monitor->EnableFastDrain(m_fastDrain);
  m_call.m_evaluator->AddMonitor(m_monitor.get());
  m_call.UpdateEvaluatorRange();
}

void LegacySession::OnStop() {
  m_call.UpdateEvaluatorRange();
  m_call.m_evaluator->RemoveMonitor(m_monitor.get());
}

uint32_t LegacySession::GetRequiredBandwidth() const {
  // The peak of a probe is padding, which says nothing about what the media needs.
  const bool probing = (m_call.m_evaluatedState & lumo::BANDWIDTH_PROBING) != 0;
  return !probing && GetEdgeSendRate() != 0 ? GetEdgeSendRate() : m_sendBps;
}

void LegacySession::OnSendRateMeasured(uint32_t rateBps, uint32_t nowMs) {
  m_sendRateMeasured = rateBps != kNoSendRate;
  if (m_sendRateMeasured) m_sendBps = rateBps;
  UpdateEdgeSendRate(m_sendRateMeasured ? rateBps : 0, nowMs);
}

void LegacySession::EstimateSendRate(const RateAdaptationFeedback& feedback, uint32_t nowMs) {
  m_sendBps = lumo::SaturateCast<uint32_t>(static_cast<float>(feedback.receiveRate) /
                                           (1 - feedback.LossRatio()));
  UpdateEdgeSendRate(m_sendBps, nowMs);
}

void LegacySession::UpdateEdgeSendRate(uint32_t rateBps, uint32_t nowMs) {
  if (nowMs == 0) return;
  if (m_sendPeakTimeMs - nowMs > kLongestClockLagMs) m_sendPeakTimeMs = nowMs;
  m_sendPeak.Update(rateBps, m_sendPeakTimeMs);
}

void LegacySession::OnRateAdaptationFeedback(const RateAdaptationFeedback& feedback,
                                             int64_t timeUs) {
  const uint32_t nowMs = UsToTick(timeUs);
  const uint32_t rttMs = feedback.rtt / lumo::kTenthsPerMs;
  m_smoothedRttSec =
      Smooth(m_smoothedRttSec, static_cast<float>(rttMs) / lumo::kMsPerSecond, kRttWeight);
  if (!m_sendRateMeasured) EstimateSendRate(feedback, nowMs);

  if (m_call.m_rateAdaptation) {
    FeedMonitor(feedback, nowMs);
  } else {
    const float loss = feedback.LossRatio();
    m_smoothedLoss = Smooth(m_smoothedLoss, loss, kLossWeight);
    if (loss > 0) m_lastLossUs = timeUs;
    FeedFecCtrl({.rttInMs = rttMs,
                 .qdelayInMs = feedback.queuingDelay / lumo::kTenthsPerMs,
                 .lossRatio = loss,
                 .availableBandwidth = GetAvailableBandwidth(feedback.receiveRate),
                 .state = lumo::BANDWIDTH_REACH_MAX},
                nowMs);
  }
  m_lastFeedbackUs = timeUs;
}

void LegacySession::FeedMonitor(const RateAdaptationFeedback& feedback, uint32_t nowMs) {
  const uint64_t packetRate = uint64_t{m_senderReport.mediaPacketRate} +
                              m_senderReport.fecPacketRate + m_senderReport.rtxPacketRate;
  const lumo::NetworkMetric metric = {.recvRate = lumo::BitsToBytes(feedback.receiveRate),
                                      .qdelay = feedback.queuingDelay,
                                      .lossRatio = feedback.LossRatio(),
                                      .sendRate = lumo::BitsToBytes(m_sendBps),
                                      .pktRate = lumo::SaturateCast<uint32_t>(packetRate),
                                      .rtt = feedback.rtt};
  m_monitor->OnNetworkMetric(nowMs, &metric);
}

/// The receive rate stands in for a share of 0. It is the peer's word, and FEC is sized from it.
uint32_t LegacySession::GetAvailableBandwidth(uint32_t receiveRate) const {
  if (m_allocatedBps != 0) return m_allocatedBps;
  return std::min(receiveRate, m_policy.max_session_bandwidth);
}

void LegacySession::FeedFecCtrl(const AdaptationFeedback& feedback, uint32_t nowMs) {
  m_fec->UpdateAdaptationFeedback(feedback, nowMs);
  m_fec->UpdateLossBurst(feedback, nowMs);
}

void LegacySession::OnFecFeedback(const FecFeedback& feedback, int64_t timeUs) {
  m_fec->OnFecFeedback({.rtpPkt = feedback.rtpPkt,
                        .lossBeforeRec = feedback.lossBeforeRec,
                        .lossAfterRec = feedback.lossAfterRec,
                        .maxBurst = feedback.maxBurst,
                        .reserved1 = feedback.reserved1,
                        .fecPkt = feedback.fecPkt,
                        .fecLoss = feedback.fecLoss,
                        .reserved2 = feedback.reserved2},
                       UsToTick(timeUs));
  m_lastFeedbackUs = timeUs;
}

void LegacySession::UpdateNetworkStatus(const lumo::NetworkMonitorReport& report, int64_t timeUs) {
  const uint32_t nowMs = UsToTick(timeUs);
  if (report.lossRate > 0) m_lastLossUs = timeUs;

  // The receive rate stands in as it is, in bytes: the controllers are tuned to that.
  const AdaptationFeedback feedback = {.rttInMs = report.rtt,
                                       .qdelayInMs = report.qdelay,
                                       .lossRatio = report.lossRate,
                                       .availableBandwidth = GetAvailableBandwidth(report.recvRate),
                                       .state = m_call.m_evaluatedState};

  // Blocks of a fixed shape cannot carry padding.
  AdaptationFeedback forFec = feedback;
  if (GetFecType() == FecType::Static) forFec.state &= ~lumo::BANDWIDTH_PROBING;
  FeedFecCtrl(forFec, nowMs);
  CALL_TRACE(Detail, "UpdateNetworkStatus fb: state = "
                         << lumo::BandwidthStateToString(forFec.state)
                         << ", availableBandwidth = " << forFec.availableBandwidth
                         << ", lossRatio = " << forFec.lossRatio << ", rttInMs = " << forFec.rttInMs
                         << ", qdelayInMs = " << forFec.qdelayInMs << ", time = " << nowMs);

  if (IsRtxEnabled()) m_rtx->UpdateDowngrading(feedback, nowMs);
}

}  // namespace kovi
