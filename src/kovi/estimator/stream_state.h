#pragma once

#include <cstdint>

#include "kovi/estimator/delay_tracker.h"
#include "kovi/estimator/packet_history.h"
#include "kovi/estimator/rate_window.h"
#include "kovi/estimator/units.h"
#include "measurement/loss_ratio_window.h"

namespace koviv2 {

/// What the estimator knows of one media id.
struct StreamState {
  /// The span of a stream's receive rate and loss.
  static constexpr uint32_t kWindowMs = 1000;
  static constexpr size_t kReceiveBuckets = 11;

  /// A stream that has had no feedback for longer no longer speaks for the path.
  static constexpr int64_t kActiveUs = 2 * kUsPerSecond;

  explicit StreamState(uint32_t id) : mediaId(id) {}

  bool isActive(uint64_t nowUs) const { return since(lastFeedbackUs, nowUs) <= kActiveUs; }

  /// What the receiver's clock would show in a feedback that arrived now.
  uint64_t receiverNowUs(uint64_t nowUs) const { return nowUs - feedbackDelayUs; }

  uint32_t receiveRateKbps(uint64_t nowUs) const {
    return receiveWindow.getRate(usToNs(receiverNowUs(nowUs)), kWindowMs * kNsPerMs);
  }

  float lossRate(uint64_t nowUs) const {
    return lossRatio.GetLossRate(toTickMs(receiverNowUs(nowUs)), kWindowMs);
  }

  /// In 0.1 ms.
  uint32_t queuingDelay() const {
    return lumo::SaturateCast<uint32_t>(delayTracker.average() / kUsPerTenthMs);
  }

  /// Counts a packet toward the receive rate and the loss.
  void countReceived(const PacketRecord& packet) {
    receiveWindow.add(usToNs(packet.receiveUs), packet.bytes());
    lossRatio.Notify(toTickMs(packet.receiveUs), packet.ordinal, lumo::PKT_RECV_NORMAL);
  }

  static uint32_t toTickMs(uint64_t us) { return static_cast<uint32_t>(us / kUsPerMs); }

  uint32_t mediaId;

  // On the sender's clock.
  uint64_t lastSendUs = 0;  ///< Of a packet with a sequence number.
  uint64_t lastFeedbackUs = 0;
  uint64_t lastActivityUs = 0;  ///< The later of the last feedback and the last packet of any kind.

  uint32_t feedbackMessages = 0;
  uint8_t lastFeedbackCount = 0;
  uint32_t maxLostFeedback = 0;
  uint32_t minFeedbackDelayTicks = 0;

  // Of the last packet acknowledged. Both include the offset between the two clocks.
  uint64_t feedbackDelayUs = 0;
  int64_t lastOneWayUs = 0;

  uint64_t latestReceiveUs = 0;

  // The furthest packet processed, and how many are missing up to it.
  uint16_t processedSequence = 0;
  uint16_t processedOrdinal = 0;
  int32_t lostPackets = 0;

  RateWindow receiveWindow{kReceiveBuckets};
  lumo::CQosNetworkPacketLossRatio lossRatio;
  DelayTracker delayTracker;
  PacketHistory history;
};

}  // namespace koviv2
