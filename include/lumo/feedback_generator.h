#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <lumo/adjustment_policy.h>
#include <lumo/export.h>
#include <lumo/network_metric.h>

namespace lumo {

/// In place of a source id, asks for the sum over every source.
inline constexpr uint32_t kAllSources = 0xFFFFFFFF;

/// The receiver's half of the feedback loop. It is shown every packet that arrives, says when a
/// feedback record is due, and fills it. All times but the packets' stamps are on the caller's
/// millisecond tick, which may wrap.
///
/// A record covers all sources of its generator, so give each media service a generator of its own.
class IQoSFeedbackGenerator {
 public:
  /// Takes one packet of `length` bytes, and answers whether a record should be sent now: once in
  /// each feedback interval and, on UDP, earlier when the queuing delay climbs.
  ///
  /// The stamps are in 0.1 ms, on the sender's and the receiver's clock, which need not agree.
  /// `isMedia` is false for a source that carries only protection or padding; a source's first
  /// packet decides it.
  ///
  /// Only PKT_RECV_NORMAL counts towards the receive rate and the delay. So show each FEC packet,
  /// retransmission and padding packet as that, on a source of its own, and then the media that it
  /// brought back on the media's source, where the length and the stamps are not read.
  virtual bool OnDataReceived(uint32_t nowMs, uint32_t sourceId, uint16_t sequence, uint32_t length,
                              uint32_t txTimestamp, uint32_t rxTimestamp, PacketRecvType recvType,
                              bool isMedia) = 0;

  /// Fills the receiver's fields of `metric`, and starts a new average of the queuing delay. The
  /// ratios and counters keep what they held while there are no packets to take them from.
  virtual void GetNetworkMetricFeedback(uint32_t nowMs, NetworkMetric* metric) = 0;

  /// The text at the start of the generator's trace lines. Known sources keep the one they have.
  virtual void SetLogPrefix(const std::string& prefix) = 0;

  /// The packets lost and received in the last `windowMs`, before recovery, with the older ones
  /// weighted down. Both are 0 for an unknown source.
  virtual void GetAvgLossStat(uint32_t nowMs, float* totalLoss, float* totalRecvd,
                              uint32_t windowMs, uint32_t sourceId) = 0;

  /// The packets lost and received, before recovery, since a source began or last fell silent for
  /// more than 10 s. Both are 0 for an unknown source.
  virtual void GetTotalLossRecord(uint32_t* totalLoss, uint32_t* totalRecvd, uint32_t sourceId) = 0;

  /// How long a missing packet may take to be recovered; 500 ms at first. For new sources only.
  virtual void SetObserveInterval(uint32_t intervalMs) = 0;

  /// How many packets of a source are watched for recovery, held to 1 to 16384; 1024 at first.
  /// For new sources only.
  virtual void SetMaxPacketSize(uint32_t packets) = 0;

  /// The time between regular records; 250 ms at first.
  virtual void SetFeedbackInterval(uint32_t intervalMs) = 0;

  virtual ~IQoSFeedbackGenerator() = default;
};

/// A generator for up to `maxItems` sources at a time, or 32 for 0. A source that has been idle
/// for 5 s gives way to a new one. The policy makes no difference.
///
/// The generator takes no lock: callers that share it serialise their calls.
LUMO_API std::unique_ptr<IQoSFeedbackGenerator> CreateFeedbackGenerator(uint32_t maxItems,
                                                                        AdjustmentPolicy policy,
                                                                        ConnectionType connection);

}  // namespace lumo
