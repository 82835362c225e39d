#pragma once

#include <cstdint>

#include "kovi/call/loss_history.h"
#include "kovi/call/novel_call.h"
#include "kovi/call/session_data.h"

namespace kovi {

/// A session of a novel call. One factor, the session over its media, stands for all its FEC.
class NovelCallImpl::SessionData final : public kovi::SessionData {
 public:
  explicit SessionData(const Call::SessionPolicy& policy);

  uint32_t GetMinBandwidth() const override;
  uint32_t GetMaxBandwidth() const override;
  Call::BandwidthEvent GetBandwidthEvent() override;

  /// True for a loss event. The time is in 0.1 ms.
  bool OnReceiverReport(const ReceiverReportBlock& block, uint32_t time, bool deferDetection);
  void OnFecFeedback(const FecFeedback& feedback);
  void OnRateAdaptationFeedback(const RateAdaptationFeedback& feedback);

  uint32_t GetReceiveRate() const { return m_receiveBps; }
  float GetReportsPerMinute() const;
  SessionLossHistory& GetLossHistory() { return m_lossHistory; }
  const SessionLossHistory& GetLossHistory() const { return m_lossHistory; }

 private:
  void OnStart() override;

  bool HasFec() const { return m_fecFactor > 1; }
  uint32_t WithFec(uint32_t mediaBps) const;
  void UpdateFecRatio();
  uint32_t CountExpectedPackets(const ReceiverReportBlock& block);
  void UpdateReportInterval(uint32_t time);

  uint32_t m_receiveBps = 0;
  float m_fecFactor = 1;
  float m_smoothedLoss = 0;
  uint32_t m_cleanFecReports = 0;

  // Of the receiver reports.
  uint32_t m_lastSsrc = 0;
  uint32_t m_lastSequence = 0;
  uint32_t m_lastReportTime = 0;  ///< In 0.1 ms; 0 for none.
  uint32_t m_reportIntervalMs = 0;
  SessionLossHistory m_lossHistory;
};

}  // namespace kovi
