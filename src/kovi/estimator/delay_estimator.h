#pragma once

#include <cstdint>

namespace bwe {

struct Estimates {
  uint32_t estimateKbps = 0;
  uint32_t stableKbps = 0;  ///< No higher than the path sustained when it was last congested.
};

/// Estimates the bandwidth of a path from the delays of its packets. Receive times, and the times
/// of the queries, are on the receiver's clock.
class Estimator {
 public:
  virtual ~Estimator() = default;

  /// Each acknowledged packet, in the order of arrival. `lastOneWayNs` is the delay of the newest
  /// packet that the stream has feedback on, which may be far ahead of this one.
  virtual void onPacketFeedback(uint32_t bytes, uint64_t sendNs, uint64_t receiveNs,
                                int64_t lastOneWayNs) = 0;

  /// Bytes that joined the queue, but will not be acknowledged.
  virtual void onBytesSent(uint32_t bytes) = 0;

  /// In kbit/s. The estimates fade after 5 s without a packet.
  virtual double getEstimate(uint64_t nowNs) const = 0;
  virtual Estimates getEstimates(uint64_t nowNs) const = 0;

  /// The last packet's queuing delay, and the part of it that our own bytes do not explain; in ms.
  virtual double getQueueDelay() const = 0;
  virtual double getExcessDelay() const = 0;

  /// In kbit/s, over the last second.
  virtual double getReceiveRate(uint64_t nowNs) const = 0;

  /// How far the base delay has moved since the first packet, in ms.
  virtual double getOffset() const = 0;

  /// What we are thought to have queued on the path.
  virtual uint32_t getPendingBytes() const = 0;

  /// Answers the estimate that was set, which is at least the lowest one.
  virtual uint32_t setEstimate(uint32_t kbps) = 0;
};

}  // namespace bwe
