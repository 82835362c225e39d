#pragma once

#include <cstdint>

namespace koviv2 {

/// How an estimator is set up. It is copied at creation; a byte switch is on unless it is 0.
struct BandwidthEstimatorSettings {
  uint64_t firstTimingValue = 50'000;    ///< Not read.
  uint64_t secondTimingValue = 100'000;  ///< Not read.
  /// How long acknowledged packets wait for a stream that has had no feedback yet. A stream that
  /// lags by more than three times this is no longer waited for.
  uint64_t feedbackSlackUs = 250'000;
  /// While it is off, feedback is taken in, but moves no estimate and reaches no
  /// `onPacketProcessed`.
  uint8_t estimatorEnabled = 0;
  /// Where the delay-based estimate starts; never below 150.
  uint32_t initialBandwidthKbps = 300;
  /// Lets the loss-based estimate bound the delay-based one.
  uint8_t lbeEnabled = 0;
  /// Takes the loss-based estimate from the throughput seen, not from the TFRC equation.
  uint8_t throughputTracker = 0;
  /// Traces each loss-based decision.
  uint8_t verboseLog = 0;
  /// This many packets lost in a row count as one loss event; at least 1.
  int32_t maxConsecLoss = 4;
  /// The span of one sample of the loss event rate.
  uint32_t lossAccumWindowMs = 200;
  /// Lets older back-offs slow an increase less than recent ones.
  uint8_t weightedBackoff = 0;
  /// The round-trip time of the TFRC equation, in 0.1 ms; 0 takes the one given to `setRtt`.
  uint32_t constRtt = 300;
  /// How fast the peak receive rate is forgotten, in percent; at most 100.
  uint32_t peakDecayRatePerSec = 10;
  /// Taken off the path's base delay, to allow for clocks that drift apart.
  uint64_t clkSkewMarginUs = 0;
};
static_assert(sizeof(BandwidthEstimatorSettings) == 64);

/// The state of the path as one media stream sees it. The estimates are those of the whole path,
/// which all streams share.
struct MediaEstimate {
  uint8_t lossFraction = 0;   ///< Over the last second, in 1/256.
  uint32_t queuingDelay = 0;  ///< In 0.1 ms.
  uint32_t rtt = 0;           ///< As given to `setRtt`, in 0.1 ms.
  uint32_t receiveRateKbps = 0;
  /// The shortest time from sending a packet to hearing of it, in the last feedback; in 250 µs.
  uint32_t minFeedbackDelay = 0;
  uint32_t estimateKbps = 0;
  uint32_t peakEstimateKbps = 0;  ///< Always the same as `estimateKbps`.
  /// The estimate, held to the rate that the path sustained when it was last congested.
  uint32_t stableEstimateKbps = 0;
  uint32_t reserved[8] = {};  ///< Always 0.
};
static_assert(sizeof(MediaEstimate) == 64);

/// The state of the path over all streams that had feedback in the last 2 s; all 0 without one.
struct EstimatorStatistics {
  uint8_t lossFraction = 0;       ///< In 1/256, the streams weighted by their packet rates.
  uint32_t queuingDelay = 0;      ///< The largest, in 0.1 ms.
  uint32_t rtt = 0;               ///< As given to `setRtt`, in 0.1 ms.
  uint32_t receiveRateKbps = 0;   ///< The sum.
  uint32_t minFeedbackDelay = 0;  ///< The largest, in 250 µs.
  uint32_t estimateKbps = 0;
  uint32_t peakEstimateKbps = 0;  ///< Always the same as `estimateKbps`.
  uint32_t stableEstimateKbps = 0;
  double loss500ms = 0;          ///< The share of packets lost, 0 to 1, over the last 500 ms,
  double loss1s = 0;             ///< the last second
  double loss5s = 0;             ///< and the last 5 s.
  uint32_t baseDelayShifts = 0;  ///< How often the path's base delay was seen to step up.
};
static_assert(sizeof(EstimatorStatistics) == 64);

/// Running totals. What the sending operations report is counted at the next `onRtcpFeedback` or
/// `process`.
struct EstimatorCounters {
  uint32_t packetsSent = 0;  ///< With and without a transport sequence number.
  uint32_t extraByteEvents = 0;
  uint32_t feedbackMessages = 0;
  uint32_t lostFeedbackMessages = 0;
  /// Packets that were forgotten before any acknowledgement, or whose feedback was lost.
  uint32_t unacknowledgedPackets = 0;
  uint64_t lastEventUs = 0;
  uint32_t unknownSequences = 0;  ///< Acknowledgements that matched no packet sent.
};
static_assert(sizeof(EstimatorCounters) == 40);

/// What has happened since the last `takeFeedbackLossStats`.
struct FeedbackLossStats {
  /// The most feedback messages lost in a row, over streams that had feedback in the last 2 s.
  uint32_t maxLostFeedback = 0;
  double minEstimateKbps = 0;  ///< Of the delay-based estimate after each packet.
  double maxEstimateKbps = 0;
  double avgEstimateKbps = 0;
};
static_assert(sizeof(FeedbackLossStats) == 32);

/// Follows an estimator's work, inside the call that does it. It may call the estimator, but not
/// destroy it; a `process` from inside `onPacketProcessed` does nothing.
class BandwidthEstimatorObserver {
 public:
  virtual ~BandwidthEstimatorObserver() = default;

  /// Once for each acknowledged packet, in the order of arrival. `receiveUs` is on the receiver's
  /// clock, and the estimate is the delay-based one. `pendingBytes` is what this sender is thought
  /// to have queued on the path, and `excessDelayMs` the queuing delay which that does not explain.
  /// `offsetMs` is how far the base delay has moved since the first packet.
  virtual void onPacketProcessed(uint64_t sendUs, uint64_t receiveUs, uint16_t size,
                                 uint32_t estimateKbps, uint32_t receiveRateKbps,
                                 uint32_t pendingBytes, double offsetMs, double queuingDelayMs,
                                 double excessDelayMs, uint32_t mediaId, uint16_t sequence,
                                 int32_t lostPackets) = 0;

  /// Once for each transport-wide feedback message, with the whole buffer that held it.
  virtual void onFeedback(uint32_t mediaId, uint64_t nowUs, const uint8_t* data,
                          uint32_t length) = 0;
};

/// The sender's side of transport-wide congestion control. Times are on one steady clock.
///
/// `onPacketSent`, `onTwccPacketSent`, `onBytesSent` and `nextTransportSequenceNumber` take no
/// lock, and may be called from any thread at any time. The first three queue an event, and answer
/// false when 8192 are already waiting for an `onRtcpFeedback` or a `process`. All other
/// operations, those of BandwidthEstimator included, must run on one thread at a time.
class TwccProtocol {
 public:
  virtual ~TwccProtocol() = default;

  /// A packet without a transport sequence number; it is only counted. The tags are not used.
  virtual bool onPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size, uint32_t tag,
                            uint16_t secondTag) = 0;

  /// A packet that feedback will report on. The tags are not used.
  virtual bool onTwccPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size, uint16_t sequence,
                                uint32_t tag, uint16_t secondTag) = 0;

  /// Bytes that count as part of the stream's last packet with a sequence number.
  virtual bool onBytesSent(uint32_t mediaId, uint64_t nowUs, uint16_t bytes) = 0;

  /// Takes in the transport-wide feedback messages of an RTCP compound buffer, which may hold any
  /// bytes at all. False for a version other than 2, and for feedback on a media id that has sent
  /// nothing. A malformed message ends the reading, but the answer is true.
  virtual bool onRtcpFeedback(uint32_t mediaId, uint64_t nowUs, const uint8_t* data,
                              uint32_t length) = 0;

  /// 1, 2, 3 and so on. A gap in the numbers of a media id counts as its loss, so streams that
  /// share these numbers should share a media id too. Each may number its own packets instead.
  virtual uint32_t nextTransportSequenceNumber() = 0;

  /// Does nothing.
  virtual void reserved(uint64_t first, uint64_t second, uint64_t third) = 0;
};

/// Estimates the bandwidth of a path from the packets sent on it and the feedback on them.
class BandwidthEstimator : public TwccProtocol {
 public:
  /// In 0.1 ms; 300 until it is set.
  virtual void setRtt(uint32_t rtt) = 0;

  /// Moves the estimates by the feedback taken in so far; call it regularly. It does nothing until
  /// an `onRtcpFeedback` has followed the first packet sent. Of more than 8 streams it forgets
  /// those that have been idle longest.
  virtual void process(uint64_t nowUs) = 0;

  virtual void getStatistics(EstimatorStatistics& statistics, uint64_t nowUs) = 0;

  /// All 0 for a media id that is not known, as none is before the first `onRtcpFeedback`. The
  /// estimates age by the times in the feedback, so they stand still when feedback stops.
  virtual void getMediaEstimate(MediaEstimate& estimate, uint32_t mediaId, uint64_t nowUs) = 0;

  virtual void getCounters(EstimatorCounters& counters) = 0;

  /// As `getFeedbackLossStats`, and starts them anew.
  virtual void takeFeedbackLossStats(FeedbackLossStats& stats) = 0;
  virtual void getFeedbackLossStats(FeedbackLossStats& stats) = 0;

  /// The observer is not owned; null removes it.
  virtual void setObserver(BandwidthEstimatorObserver* observer) = 0;

  /// Replaces the delay-based estimate, at any time; never by less than 150.
  virtual void setStartEstimate(uint32_t kbps) = 0;
};

}  // namespace koviv2
