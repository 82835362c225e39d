#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <kovi/bandwidth_estimator.h>

#include "kovi/estimator/acked_packet_order.h"
#include "kovi/estimator/bw_scout.h"
#include "kovi/estimator/event_queue.h"
#include "kovi/estimator/feedback_clock.h"
#include "kovi/estimator/loss_based_estimator.h"
#include "kovi/estimator/stream_state.h"
#include "kovi/estimator/twcc_feedback_packet.h"

namespace koviv2 {

/// Sending threads queue events. The feedback thread files them by stream, matches feedback against
/// them, and feeds the acknowledged packets to a delay-based and a loss-based estimator.
class BandwidthEstimatorImpl final : public BandwidthEstimator {
 public:
  /// Null when memory cannot be had.
  static std::unique_ptr<BandwidthEstimator> create(const BandwidthEstimatorSettings& settings);

  explicit BandwidthEstimatorImpl(const BandwidthEstimatorSettings& settings);

  bool onPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size, uint32_t tag,
                    uint16_t secondTag) override;
  bool onTwccPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size, uint16_t sequence,
                        uint32_t tag, uint16_t secondTag) override;
  bool onBytesSent(uint32_t mediaId, uint64_t nowUs, uint16_t bytes) override;
  bool onRtcpFeedback(uint32_t mediaId, uint64_t nowUs, const uint8_t* data,
                      uint32_t length) override;
  uint32_t nextTransportSequenceNumber() override;
  void reserved(uint64_t /*first*/, uint64_t /*second*/, uint64_t /*third*/) override {}

  void setRtt(uint32_t rtt) override { m_rtt = rtt; }
  void process(uint64_t nowUs) override;
  void getStatistics(EstimatorStatistics& statistics, uint64_t nowUs) override;
  void getMediaEstimate(MediaEstimate& estimate, uint32_t mediaId, uint64_t nowUs) override;
  void getCounters(EstimatorCounters& counters) override { counters = m_counters; }
  void takeFeedbackLossStats(FeedbackLossStats& stats) override;
  void getFeedbackLossStats(FeedbackLossStats& stats) override;
  void setObserver(BandwidthEstimatorObserver* observer) override { m_observer = observer; }
  void setStartEstimate(uint32_t kbps) override { m_scout.setEstimate(kbps); }

 private:
  static constexpr size_t kMaxStreams = 8;
  static constexpr uint32_t kStartRtt = 300;

  /// The delay-based estimates after each packet.
  struct EstimateSpread {
    uint32_t minKbps = UINT32_MAX;
    uint32_t maxKbps = 0;
    uint64_t totalKbps = 0;
    uint64_t count = 0;
  };

  // The events of the sending threads.
  void drainEvents();
  void applyEvent(const SendEvent& event, StreamState& stream);
  StreamState* findStream(uint32_t mediaId);
  StreamState* addStream(uint32_t mediaId);

  // Feedback.
  void takeMessage(uint64_t nowUs, StreamState& stream, const TwccFeedbackPacket& message);
  void detectLostFeedback(StreamState& stream, const TwccFeedbackPacket& message);
  void interpolateUpTo(StreamState& stream, const TwccFeedbackPacket& message);
  void applyFeedback(uint64_t nowUs, StreamState& stream, const TwccFeedbackPacket& message);

  // The processing pass.
  void trimStreams();
  std::optional<uint64_t> referenceReceiveUs() const;
  void collectReadyPackets();
  void processPacket(StreamState& stream, const PacketRecord& packet);
  void countLoss(StreamState& stream, const PacketRecord& packet);
  void updateLossBased();

  // Queries and the log.
  uint32_t combineEstimates(uint64_t nowUs, uint32_t delayBasedKbps) const;
  bwe::Estimates publishedEstimates(uint64_t nowUs, const bwe::Estimates& delayBased) const;
  MediaEstimate estimateFor(const StreamState& stream, uint64_t nowUs) const;
  void periodicLog(uint64_t nowUs);
  void logStream(const StreamState& stream, const MediaEstimate& estimate, uint64_t nowUs) const;
  void logPath(const MediaEstimate& estimate, uint64_t nowUs);

  // All that the sending threads touch. The queue keeps it off the cache lines of the rest.
  std::atomic<uint32_t> m_nextSequence{1};
  EventQueue m_events;

  BandwidthEstimatorSettings m_settings;
  BandwidthEstimatorObserver* m_observer = nullptr;
  uint32_t m_rtt = kStartRtt;
  EstimatorCounters m_counters;
  FeedbackClock m_feedbackClock;
  std::vector<std::unique_ptr<StreamState>> m_streams;  ///< In the order of their media ids.
  AckedPacketOrder m_pass{kMaxStreams};

  bwe::BwScout m_scout;
  LossBasedEstimator m_lossBased;
  uint32_t m_delayBasedKbps = 0;  ///< After the last packet.
  EstimateSpread m_spread;
  uint64_t m_lastLogUs = 0;
};

}  // namespace koviv2
