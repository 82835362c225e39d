#pragma once

#include <cstdint>
#include <memory>

#include "kovi/call/call_impl.h"
#include "kovi/call/cubic_rate.h"
#include "kovi/call/delay_adjustment.h"
#include "kovi/call/gain_cycle.h"
#include "kovi/call/loss_rate_filter.h"
#include "kovi/call/min_rtt_tracker.h"

namespace kovi {

/// A call that finds its bandwidth from the reports alone: from the loss events in receiver reports
/// at first, and from loss and delay for good once there is rate-adaptation feedback.
class NovelCallImpl final : public Call::Impl {
 public:
  class SessionData;

  void SetCurrentBandwidth(uint32_t bps) override;
  void IncomingRtcpReport(Call::Session id, uint32_t time, const RtcpReport* report) override;

 private:
  std::unique_ptr<kovi::SessionData> CreateSessionData(const Call::SessionPolicy& policy) override;
  void Reallocate() override;

  void AdaptToFeedback(const RateAdaptationFeedback& feedback, uint32_t nowMs);
  void UpdateAggregateReceiveRate();
  uint32_t UpdateDelayAdjustment(const RateAdaptationFeedback& feedback, uint32_t minRtt);

  void AdaptToReceiverReport(SessionData& session, const ReceiverReportBlock& block, uint32_t time);
  void UpdateFeedbackInterval();
  void CutRate(float loss);
  void GrowRate(const SessionData& session);

  // With rate-adaptation feedback.
  bool m_feedbackSeen = false;
  uint32_t m_aggregateReceiveBps = 0;
  LossRateFilter m_lossFilter;
  MinRttTracker m_minRtt;
  GainCycle m_gainCycle;
  DelayAdjustmentState m_delayAdjustment;

  // With receiver reports.
  CubicRateState m_cubic;
  uint32_t m_lastMaxBps = 0;  ///< Where loss is to be expected. Below it, a rise is deferred.
  uint32_t m_rateBeforeLossBps = 0;
  bool m_detectionPending = false;
};

}  // namespace kovi
