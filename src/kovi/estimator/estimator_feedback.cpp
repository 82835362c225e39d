// The way from an RTCP buffer to acknowledged packets.

#include <algorithm>

#include "foundations/arithmetic.h"
#include "kovi/estimator/bandwidth_estimator_impl.h"
#include "kovi/estimator/estimator_trace.h"
#include "kovi/estimator/twcc_status_iterator.h"

namespace koviv2 {
namespace {

/// Receive times are not guessed across more sequences than this.
constexpr int32_t kMaxInterpolatedSpan = 8192;

/// Feedback that took this long says nothing about the round trip.
constexpr int64_t kMaxFeedbackDelayUs = 30 * kUsPerSecond;

void acknowledge(StreamState& stream, PacketRecord& packet, uint64_t receiveUs, uint64_t nowUs) {
  // On the first acknowledgement the processed position is set just before this packet, so that
  // countLoss sees a step of 1 and no loss. Sequence 100 gives 99, and 0 wraps to 65535.
  if (!stream.history.hasAcknowledged()) {
    stream.processedSequence = static_cast<uint16_t>(packet.sequence() - 1);
    stream.processedOrdinal = static_cast<uint16_t>(packet.ordinal - 1);
  }
  stream.history.acknowledge(packet, receiveUs);
  stream.delayTracker.update(packet.sendUs, receiveUs);
  stream.countReceived(packet);
  stream.lastOneWayUs = since(packet.sendUs, receiveUs);
  stream.latestReceiveUs = later(stream.latestReceiveUs, receiveUs);
  stream.feedbackDelayUs = nowUs - receiveUs;
}

}  // namespace

bool BandwidthEstimatorImpl::onRtcpFeedback(uint32_t mediaId, uint64_t nowUs, const uint8_t* data,
                                            uint32_t length) {
  // Packets sent just before this feedback may still be queued. Without draining first, their
  // stream or their records could not be found below.
  drainEvents();
  for (ReadCursor cursor(data, length);
       !cursor.failed() && cursor.remaining() >= RtcpCommonHeader::kSize;) {
    // The header is read through a copy, because parse must get the cursor at the start of the
    // message.
    ReadCursor peek = cursor;
    const RtcpCommonHeader header = RtcpCommonHeader::read(peek);
    if (!header.isVersion2()) return false;
    if (!TwccFeedbackPacket::isTransportFeedback(header)) {
      // A buffer may hold several RTCP packets; those of other kinds are stepped over whole.
      cursor.take(RtcpCommonHeader::kSize + header.bodySize());
      continue;
    }

    // Looked up for each message, since the observer may have run a pass that removed it.
    StreamState* const stream = findStream(mediaId);
    if (stream == nullptr) return false;
    const std::optional<TwccFeedbackPacket> message = TwccFeedbackPacket::parse(cursor);
    // Ends the walk, but messages already taken stay applied and the call still returns true.
    if (!message) break;
    takeMessage(nowUs, *stream, *message);
    if (m_observer != nullptr) m_observer->onFeedback(mediaId, nowUs, data, length);
  }
  m_counters.lastEventUs = nowUs;
  return true;
}

void BandwidthEstimatorImpl::takeMessage(uint64_t nowUs, StreamState& stream,
                                         const TwccFeedbackPacket& message) {
  // Must come before applyFeedback, which would move the highest acknowledged packet past the gap
  // that is to be filled. The message is counted last, because a count of 0 is how
  // detectLostFeedback knows the first one.
  detectLostFeedback(stream, message);
  if (message.statusCount != 0) applyFeedback(nowUs, stream, message);
  ++stream.feedbackMessages;
  ++m_counters.feedbackMessages;
}

void BandwidthEstimatorImpl::detectLostFeedback(StreamState& stream,
                                                const TwccFeedbackPacket& message) {
  // The first message has no forerunner and counts as the next in line. Later, going from 5 to 8
  // gives 3, so two messages were lost.
  const int32_t ahead = stream.feedbackMessages == 0
                            ? 1
                            : lumo::WrappingDiff(message.feedbackCount, stream.lastFeedbackCount);
  // A late or repeated message does not turn the count back, though takeMessage still applies its
  // contents.
  if (ahead > 0) stream.lastFeedbackCount = message.feedbackCount;
  if (ahead <= 1) return;

  const auto lost = static_cast<uint32_t>(ahead - 1);
  ESTIMATOR_TRACE(Debug, "BWE-lost report: fbseq " << lost << " baseTwsn:" << message.baseSequence
                                                   << " refTime:" << message.referenceTicks);
  m_counters.lostFeedbackMessages += lost;
  // The largest gap stays until takeFeedbackLossStats clears it.
  stream.maxLostFeedback = std::max(stream.maxLostFeedback, lost);
  interpolateUpTo(stream, message);
}

/// Takes the packets that lost messages would have reported as having arrived evenly, so that the
/// receive rate and the loss of the stream show no hole.
void BandwidthEstimatorImpl::interpolateUpTo(StreamState& stream,
                                             const TwccFeedbackPacket& message) {
  const uint16_t highest = stream.history.highestAcknowledged();
  const PacketRecord* const last = stream.history.find(highest);
  const int32_t distance = lumo::WrappingDiff(message.baseSequence, highest);
  if (last == nullptr || last->state != PacketState::Acknowledged ||
      distance > kMaxInterpolatedSpan) {
    return;
  }

  // With the span held to this, step times spanUs cannot overflow, as step stays below
  // kMaxInterpolatedSpan.
  constexpr int64_t kMaxSpanUs = INT64_MAX / kMaxInterpolatedSpan;
  const int64_t spanUs =
      std::clamp(since(last->receiveUs, m_feedbackClock.toUs(message.referenceTicks)), -kMaxSpanUs,
                 kMaxSpanUs);
  // Visits the sequences strictly between the two ends: 100 and 104 give 101 to 103. For a
  // distance of 1 or less the body does not run, so the division never meets zero.
  for (int32_t step = 0; step + 1 < distance; ++step) {
    PacketRecord* const packet = stream.history.find(static_cast<uint16_t>(highest + step + 1));
    if (packet == nullptr || packet->state != PacketState::Sent) continue;
    // A later report finds the packet no longer Sent and passes over it, so it is not counted as
    // received twice.
    packet->state = PacketState::Interpolated;
    packet->receiveUs = last->receiveUs + static_cast<uint64_t>(step * spanUs / distance);
    stream.countReceived(*packet);
    ++m_counters.unacknowledgedPackets;
  }
}

void BandwidthEstimatorImpl::applyFeedback(uint64_t nowUs, StreamState& stream,
                                           const TwccFeedbackPacket& message) {
  stream.lastFeedbackUs = later(stream.lastFeedbackUs, nowUs);
  stream.lastActivityUs = later(stream.lastActivityUs, nowUs);

  int64_t minDelayUs = kMaxFeedbackDelayUs;
  for (TwccStatusIterator status(message); !status.atEnd(); status.next()) {
    const TwccStatusItem& item = status.current();
    // Nothing is counted as lost here; countLoss finds losses from gaps in the ordinals of
    // processed packets.
    if (!item.isReceived()) continue;
    PacketRecord* const packet = stream.history.find(item.sequence);
    if (packet == nullptr) {
      ++m_counters.unknownSequences;
    } else if (packet->state == PacketState::Sent) {
      acknowledge(stream, *packet, m_feedbackClock.advance(item.time), nowUs);
      minDelayUs = std::min(minDelayUs, since(packet->sendUs, nowUs));
    }
  }
  // If the message acknowledged nothing within the limit, the earlier value stays.
  if (minDelayUs < kMaxFeedbackDelayUs) {
    stream.minFeedbackDelayTicks = lumo::SaturateCast<uint32_t>(minDelayUs / kUsPerTick);
  }
}

}  // namespace koviv2
