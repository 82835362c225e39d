/*
 * Declares the receiver's feedback generator and the state that it keeps for each source. The
 * generator owns one CFeedbackItem per source, made at the first packet and dropped once idle when
 * another source needs creating. The rate meter, the early-feedback checker and the feedback timer
 * exist once, for all sources together. The observe interval and the record limit are read when a
 * media source is created, the feedback interval at each normal arrival.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include <lumo/feedback_generator.h>

#include "foundations/rate_meter.h"
#include "foundations/tick_timer.h"
#include "measurement/early_feedback_checker.h"
#include "measurement/loss_ratio_window.h"
#include "measurement/qdelay_estimator.h"
#include "measurement/residual_loss_record.h"

namespace lumo {

/// What the receiver knows of one source.
struct CFeedbackItem {
  // Check this before residualLoss is dereferenced; it is empty for other sources.
  bool IsMedia() const { return residualLoss.has_value(); }

  CQosNetworkPacketLossRatio lossWindow;
  CNetworkQDelay qdelay;
  std::optional<CNetworkPacketLossRatioStatis> residualLoss;  ///< For a media source.
  tick_timer lastUpdate;  ///< Of the last packet that arrived as it was sent.
};

class CFeedbackGenerator final : public IQoSFeedbackGenerator {
 public:
  explicit CFeedbackGenerator(uint32_t maxItems);

  bool OnDataReceived(uint32_t nowMs, uint32_t sourceId, uint16_t sequence, uint32_t length,
                      uint32_t txTimestamp, uint32_t rxTimestamp, PacketRecvType recvType,
                      bool isMedia) override;
  void GetNetworkMetricFeedback(uint32_t nowMs, NetworkMetric* metric) override;
  void SetLogPrefix(const std::string& prefix) override;
  void GetAvgLossStat(uint32_t nowMs, float* totalLoss, float* totalRecvd, uint32_t windowMs,
                      uint32_t sourceId) override;
  void GetTotalLossRecord(uint32_t* totalLoss, uint32_t* totalRecvd, uint32_t sourceId) override;
  // This and the next setter update no existing record, so call them before the first packet.
  void SetObserveInterval(uint32_t intervalMs) override { m_observeIntervalMs = intervalMs; }
  void SetMaxPacketSize(uint32_t packets) override { m_maxPacketRecords = packets; }
  void SetFeedbackInterval(uint32_t intervalMs) override { m_feedbackIntervalMs = intervalMs; }

  // Nothing turns it on again.
  void DisableEarlyFeedback() { m_earlyFeedback = false; }

 private:
  static constexpr float kRateWindowSec = 1;

  /// The sums over the sources that are not idle.
  struct Summary {
    // The highest of them, not a sum.
    uint32_t maxQDelay = 0;
    float loss = 0;
    float received = 0;
    // Decides whether the loss is measured again over the wide window.
    int64_t samples = 0;
    ResidualLossStat media;
  };

  CFeedbackItem* CreateFeedbackItem(uint32_t nowMs, uint32_t sourceId, bool isMedia);
  void EraseOneIdleItem(uint32_t nowMs);
  bool IsFeedbackTime(uint32_t nowMs) const;
  bool CanFeedback() const;
  // Not const, because it clears the delay averages that it has read.
  Summary Summarise(uint32_t nowMs);
  void WriteMediaLoss(const ResidualLossStat& media, NetworkMetric& metric) const;

  /// Calls `visit` with the loss window of one source, or of all. False for an unknown source.
  template <typename Visit>
  bool ForLossWindows(uint32_t sourceId, Visit visit) const;

  uint32_t m_maxItems;
  uint32_t m_observeIntervalMs = 500;
  uint32_t m_maxPacketRecords = 1024;
  uint32_t m_feedbackIntervalMs = 250;
  bool m_earlyFeedback = true;
  // Kept for the sources that are yet to be created.
  std::string m_logPrefix;

  std::unordered_map<uint32_t, CFeedbackItem> m_feedbackItems;
  kovi::CRateMeter m_rateMeter{kRateWindowSec};
  CEarlyFeedbackChecker m_earlyFeedbackChecker;
  tick_timer m_lastFeedback;
};

}  // namespace lumo
