/*
 * Sets the call's bandwidth from the reports of its sessions, by one of two routes.
 * Rate-adaptation feedback passes through the loss filter and the minimum round trip into the
 * delay adjustment; receiver reports drive the cubic controller, which is cut on a loss event and
 * otherwise grows while below the call's maximum. Both routes write m_currentBps, and receiver
 * reports are ignored while m_feedbackSeen is set, whichever session set it. A report that is used
 * ends in ReallocateAndNotify.
 */
#include "kovi/call/novel_call.h"

#include <utility>

#include "foundations/arithmetic.h"
#include "kovi/call/novel_session.h"

namespace kovi {
namespace {

/// A loss event cuts the rate by the reported loss and this much more.
constexpr float kLossMargin = 0.05f;

}  // namespace

std::unique_ptr<SessionData> NovelCallImpl::CreateSessionData(const Call::SessionPolicy& policy) {
  return std::make_unique<SessionData>(policy);
}

void NovelCallImpl::SetCurrentBandwidth(uint32_t bps) {
  // Both controllers start again from the new rate, so whichever kind of report comes next builds
  // on it and not on an older one.
  m_cubic.Reset(ClampToCall(bps));
  m_delayAdjustment.Reset(ClampToCall(bps));
  Impl::SetCurrentBandwidth(bps);
}

void NovelCallImpl::IncomingRtcpReport(Call::Session id, uint32_t time, const RtcpReport* report) {
  UnwrapReportTime(time);
  auto& session = GetStartedSession<SessionData>(id);
  if (const auto* feedback = dynamic_cast<const RateAdaptationFeedback*>(report)) {
    m_feedbackSeen = true;
    session.OnRateAdaptationFeedback(*feedback);
    AdaptToFeedback(*feedback, time / lumo::kTenthsPerMs);
  } else if (const auto* fecFeedback = dynamic_cast<const FecFeedback*>(report)) {
    session.OnFecFeedback(*fecFeedback);
  } else {
    const auto* block = dynamic_cast<const ReceiverReportBlock*>(report);
    if (block == nullptr || m_feedbackSeen) return;
    AdaptToReceiverReport(session, *block, time);
  }
  ReallocateAndNotify();
}

void NovelCallImpl::Reallocate() {
  const uint32_t currentBps = GetCurrentBandwidth();
  const uint32_t baseBps = currentBps != 0 ? currentBps : m_maxCallBps;
  // The gain shapes only what is handed out, not the stored rate: at 1,000,000 bps a gain of 1.25
  // distributes 1,250,000.
  DistributeBandwidth(lumo::Scale(baseBps, m_gainCycle.GetGain()), 0);
}

void NovelCallImpl::AdaptToFeedback(const RateAdaptationFeedback& feedback, uint32_t nowMs) {
  // The order matters: the loss filter needs the new aggregate, and the delay adjustment needs the
  // filter's rate and the minimum round trip.
  UpdateAggregateReceiveRate();
  m_lossFilter.Update(nowMs, feedback.LossRatio(), m_aggregateReceiveBps, feedback.rtt);
  const uint32_t minRtt = m_minRtt.Update(nowMs, feedback.rtt);
  m_currentBps = ClampToCall(UpdateDelayAdjustment(feedback, minRtt));
  m_gainCycle.Update(nowMs);
}

/// Answers the call's bandwidth, which is its maximum while the path carries all that the sessions
/// can use.
uint32_t NovelCallImpl::UpdateDelayAdjustment(const RateAdaptationFeedback& feedback,
                                              uint32_t minRtt) {
  const uint32_t upperBps = GetTotalMaxBandwidth();
  m_delayAdjustment.SetPath(m_lossFilter.GetRate(), minRtt);
  m_delayAdjustment.SetBounds(GetTotalMinBandwidth(), upperBps);
  const uint32_t rateBps =
      m_delayAdjustment.Update(m_aggregateReceiveBps, feedback.LossRatio(), feedback.rtt);
  return rateBps < upperBps ? rateBps : m_maxCallBps;
}

void NovelCallImpl::UpdateAggregateReceiveRate() {
  const auto sessions = GetStartedSessions<SessionData>();
  const uint64_t count = sessions.size();
  const uint64_t receivedBps = sessions.Sum(&SessionData::GetReceiveRate);
  // Each report closes 1/count of the gap, so with four sessions, an average of 1,000,000 and a
  // new sum of 1,400,000 give 1,100,000. The 64-bit count keeps the product from overflowing, and
  // it must not be 0.
  m_aggregateReceiveBps =
      lumo::SaturateCast<uint32_t>((m_aggregateReceiveBps * (count - 1) + receivedBps) / count);
}

void NovelCallImpl::AdaptToReceiverReport(SessionData& session, const ReceiverReportBlock& block,
                                          uint32_t time) {
  const uint32_t currentBps = GetCurrentBandwidth();
  const bool lossUnexpected = currentBps != 0 && currentBps < m_lastMaxBps;
  const bool lossEvent = session.OnReceiverReport(block, time, lossUnexpected);
  UpdateFeedbackInterval();
  if (lossEvent) {
    CutRate(block.LossRatio());
  } else if (currentBps < m_maxCallBps) {
    GrowRate(session);
  }
}

void NovelCallImpl::UpdateFeedbackInterval() {
  float reportsPerMinute = 0;
  for (const SessionData* session : GetStartedSessions<SessionData>()) {
    reportsPerMinute += session->GetReportsPerMinute();
  }
  m_cubic.SetRange(GetTotalMinBandwidth(), GetTotalMaxBandwidth(), reportsPerMinute);
}

void NovelCallImpl::CutRate(float loss) {
  for (SessionData* session : GetStartedSessions<SessionData>()) {
    // Otherwise another session could soon detect the same congestion and cut the rate again.
    session->GetLossHistory().RestartDetection();
  }
  // From the call's maximum, the cut starts at what the sessions can use, which may be less.
  if (GetCurrentBandwidth() == m_maxCallBps) m_cubic.Reset(GetTotalMaxBandwidth());
  m_lastMaxBps =
      m_lastMaxBps == 0 ? m_rateBeforeLossBps : m_lastMaxBps / 2 + m_rateBeforeLossBps / 2;

  m_currentBps = ClampToCall(m_cubic.Update(true, loss + kLossMargin));
  if (std::exchange(m_detectionPending, false)) m_lastMaxBps = m_currentBps;
  m_rateBeforeLossBps = m_currentBps;
}

void NovelCallImpl::GrowRate(const SessionData& session) {
  m_detectionPending = session.GetLossHistory().HasDeferredDetections();
  // While a rise waits to be confirmed the rate may go on growing, so the rate from before the
  // first suspicion is kept for CutRate.
  if (!m_detectionPending) m_rateBeforeLossBps = GetCurrentBandwidth();
  m_currentBps = ClampToCall(m_cubic.Update(false));
}

}  // namespace kovi
