#include "kovi/call/novel_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "foundations/arithmetic.h"
#include "kovi/call/call_error.h"
#include "kovi/call/session_policy.h"

namespace kovi {
namespace {

// How the loss that sizes FEC follows the reports.
struct Smoothing {
  float sample, average;
};
constexpr Smoothing kRisingLoss = {0.3f, 0.7f};
constexpr Smoothing kFallingLoss = {0.04f, 0.96f};

// FEC feedback moves the factor within a band around the one that the loss calls for.
constexpr uint32_t kCleanReportsPerStepDown = 30;
constexpr float kFactorStepDown = 0.01f;
constexpr float kFactorStepUp = 0.05f;
constexpr float kFactorBandBelow = 0.025f;
constexpr float kFactorBandAbove = 0.1f;

// The packets behind a receiver report, when their count is unknown or beyond belief.
constexpr uint32_t kAssumedPackets = 1000;
constexpr uint32_t kMostBelievablePackets = 5000;
constexpr float kConfidenceDeviations = 3.5f;

// Gaps between receiver reports, in 0.1 ms, that say something about their interval.
constexpr uint32_t kShortestReportGap = 501;
constexpr uint32_t kLongestReportGap = 149'999;
constexpr double kIntervalGain = 0.25;
constexpr float kAssumedReportsPerSecond = 0.5f;
constexpr float kSecondsPerMinute = 60;

/// The share of FEC in the whole session.
float FecShareFor(float loss) {
  constexpr struct {
    float lossBelow, share;
  } kSteps[] = {{0.0001f, 0},   {0.005f, 0.05f}, {0.008f, 0.1f}, {0.0085f, 0.15f},
                {0.015f, 0.2f}, {0.028f, 0.25f}, {0.043f, 0.3f}, {0.055f, 0.35f},
                {0.095f, 0.4f}, {0.13f, 0.45f},  {0.175f, 0.5f}, {0.215f, 0.55f}};
  constexpr float kLargestShare = 0.6f;
  for (const auto& step : kSteps) {
    if (loss < step.lossBelow) return step.share;
  }
  return kLargestShare;
}

/// How far the loss among this many packets strays from the base loss by chance.
float LossConfidenceBound(float baseLoss, uint32_t packets) {
  if (packets == 0) return std::numeric_limits<float>::infinity();
  return kConfidenceDeviations * std::sqrt((1 - baseLoss) * baseLoss / static_cast<float>(packets));
}

}  // namespace

NovelCallImpl::SessionData::SessionData(const Call::SessionPolicy& policy)
    : kovi::SessionData(policy) {
  Require(GetFecType() != FecType::Alternating, CallError::InvalidFecPolicy);
  if (GetFecType() == FecType::Static) m_fecFactor = StaticFecOverhead(policy.fecPolicy.fixed);
}

void NovelCallImpl::SessionData::OnStart() {
  m_receiveBps = 0;
  m_lastSsrc = 0;
  m_lastSequence = 0;
  m_lastReportTime = 0;
}

uint32_t NovelCallImpl::SessionData::WithFec(uint32_t mediaBps) const {
  return HasFec() ? lumo::Scale(mediaBps, m_fecFactor) : mediaBps;
}

uint32_t NovelCallImpl::SessionData::GetMinBandwidth() const {
  return std::max(WithFec(m_minMediaBps), GetMinSessionBandwidth());
}

uint32_t NovelCallImpl::SessionData::GetMaxBandwidth() const {
  return std::min(WithFec(m_maxMediaBps), m_policy.max_session_bandwidth);
}

Call::BandwidthEvent NovelCallImpl::SessionData::GetBandwidthEvent() {
  // A share that covers the maximum gives all of it, whatever the division rounds to. One that has
  // saturated may only seem to cover it.
  const bool fitsMax = WithFec(m_maxMediaBps) <= m_allocatedBps && m_allocatedBps != UINT32_MAX;
  const auto byFactorBps = lumo::SaturateCast<uint32_t>(m_allocatedBps / double{m_fecFactor});
  const uint32_t mediaBps = fitsMax ? m_maxMediaBps : ClampMedia(byFactorBps);
  const uint32_t fecBps = HasFec() ? lumo::SaturatingSub(m_allocatedBps, mediaBps) : 0;
  return {.media_bandwidth = mediaBps,
          .fec_enable = fecBps != 0,
          .session_bandwidth = mediaBps + fecBps,
          .fec_bandwidth = fecBps,
          .allocated_bandwidth = mediaBps};
}

void NovelCallImpl::SessionData::OnRateAdaptationFeedback(const RateAdaptationFeedback& feedback) {
  m_receiveBps = feedback.receiveRate;
  if (GetFecType() != FecType::Dynamic) return;
  const float loss = feedback.LossRatio();
  const Smoothing& weights = loss > m_smoothedLoss ? kRisingLoss : kFallingLoss;
  m_smoothedLoss = weights.sample * loss + weights.average * m_smoothedLoss;
  UpdateFecRatio();
}

void NovelCallImpl::SessionData::OnFecFeedback(const FecFeedback& feedback) {
  if (GetFecType() != FecType::Dynamic) return;
  const bool clean = feedback.lossAfterRec == 0;
  if (clean && ++m_cleanFecReports < kCleanReportsPerStepDown) return;
  m_cleanFecReports = 0;
  m_fecFactor += clean ? -kFactorStepDown : kFactorStepUp;
  UpdateFecRatio();
}

void NovelCallImpl::SessionData::UpdateFecRatio() {
  const float share = FecShareFor(m_smoothedLoss);
  if (share == 0) {
    m_cleanFecReports = 0;
    m_fecFactor = 1;
    return;
  }
  const float target = 1 / (1 - share);
  if (m_fecFactor == 1) m_fecFactor = target;
  m_fecFactor = std::clamp(m_fecFactor, target - kFactorBandBelow, target + kFactorBandAbove);
  m_fecFactor = std::min(m_fecFactor, 1 + m_policy.fecPolicy.dynamic.maxFecToRtpRatio);
}

bool NovelCallImpl::SessionData::OnReceiverReport(const ReceiverReportBlock& block, uint32_t time,
                                                  bool deferDetection) {
  UpdateReportInterval(time);
  const float threshold =
      LossConfidenceBound(m_lossHistory.GetBaseLoss(), CountExpectedPackets(block));
  return m_lossHistory.Update(block.LossRatio(), threshold, deferDetection);
}

uint32_t NovelCallImpl::SessionData::CountExpectedPackets(const ReceiverReportBlock& block) {
  const bool sameSource = std::exchange(m_lastSsrc, block.ssrc) == block.ssrc;
  const uint32_t packets =
      block.extendedHighestSequence - std::exchange(m_lastSequence, block.extendedHighestSequence);
  return sameSource && packets <= kMostBelievablePackets ? packets : kAssumedPackets;
}

void NovelCallImpl::SessionData::UpdateReportInterval(uint32_t time) {
  const uint32_t lastTime = std::exchange(m_lastReportTime, time);
  const uint32_t gap = time - lastTime;
  if (lastTime == 0 || gap < kShortestReportGap || gap > kLongestReportGap) return;
  const double gapMs = static_cast<double>(gap) / lumo::kTenthsPerMs;
  const double gain = m_reportIntervalMs == 0 ? 1 : kIntervalGain;
  m_reportIntervalMs = lumo::SaturateCast<uint32_t>((1 - gain) * m_reportIntervalMs + gain * gapMs);
}

float NovelCallImpl::SessionData::GetReportsPerMinute() const {
  if (m_reportIntervalMs == 0) return kSecondsPerMinute * kAssumedReportsPerSecond;
  return kSecondsPerMinute * (lumo::kMsPerSecond / static_cast<float>(m_reportIntervalMs));
}

}  // namespace kovi
