// The estimator's making, and the way from a packet sent to the history of its stream.

#include <algorithm>
#include <new>

#include "foundations/build_info.h"
#include "foundations/trace.h"
#include "kovi/estimator/bandwidth_estimator_impl.h"
#include "kovi/estimator/try_make.h"

namespace koviv2 {
namespace {

// Only the clock skew margin and the start rate follow the settings; the other fields keep the
// defaults of EstimatorConfig.
bwe::EstimatorConfig scoutConfigFor(const BandwidthEstimatorSettings& settings) {
  return {.clockSkewMarginNs = usToNs(settings.clkSkewMarginUs),
          .startRateKbps = settings.initialBandwidthKbps};
}

}  // namespace

std::unique_ptr<BandwidthEstimator> BandwidthEstimatorImpl::create(
    const BandwidthEstimatorSettings& settings) {
  LUMO_TRACE_BARE(Info, "Creating BandwidthEstimator commit:"
                            << lumo::kBuildInfo.commit << " build-date: " << lumo::kBuildInfo.date
                            << " branch:" << lumo::kBuildInfo.branch);
  return tryMake<BandwidthEstimatorImpl>(settings);
}

BandwidthEstimatorImpl::BandwidthEstimatorImpl(const BandwidthEstimatorSettings& settings)
    : m_settings(settings), m_scout(scoutConfigFor(settings)), m_lossBased(settings) {}

// Only queues the event and returns whether the push succeeded. Histories and counters change
// later, when process or onRtcpFeedback drains the queue.
bool BandwidthEstimatorImpl::onPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size,
                                          uint32_t /*tag*/, uint16_t /*secondTag*/) {
  // The sequence of 0 is a filler: applyEvent returns before it would read one for this kind.
  return m_events.tryPush({sendUs, mediaId, size, 0, SendEvent::Kind::PlainPacket});
}

bool BandwidthEstimatorImpl::onTwccPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size,
                                              uint16_t sequence, uint32_t /*tag*/,
                                              uint16_t /*secondTag*/) {
  return m_events.tryPush({sendUs, mediaId, size, sequence, SendEvent::Kind::TwccPacket});
}

bool BandwidthEstimatorImpl::onBytesSent(uint32_t mediaId, uint64_t nowUs, uint16_t bytes) {
  return m_events.tryPush({nowUs, mediaId, bytes, 0, SendEvent::Kind::ExtraBytes});
}

uint32_t BandwidthEstimatorImpl::nextTransportSequenceNumber() {
  // The atomic add gives concurrent callers different numbers until the counter wraps. Relaxed
  // order is enough, as no other data is handed over with the number.
  return m_nextSequence.fetch_add(1, std::memory_order_relaxed);
}

/// One queue's worth covers all that was waiting, and busy senders cannot keep us here for ever.
void BandwidthEstimatorImpl::drainEvents() {
  SendEvent event;
  // The count is tested before the pop, so no event is taken from the queue and then dropped when
  // the limit is reached.
  for (uint32_t count = 0; count < EventQueue::kCapacity && m_events.tryPop(event); ++count) {
    StreamState* stream = findStream(event.mediaId);
    if (stream == nullptr) stream = addStream(event.mediaId);
    // Without memory for a new stream its event is dropped, and the loop goes on with the others.
    if (stream != nullptr) applyEvent(event, *stream);
  }
}

void BandwidthEstimatorImpl::applyEvent(const SendEvent& event, StreamState& stream) {
  m_counters.lastEventUs = event.timeUs;
  // Extra bytes leave lastActivityUs alone, so they do not save a stream from trimStreams, which
  // removes the longest idle first.
  if (event.kind == SendEvent::Kind::ExtraBytes) {
    ++m_counters.extraByteEvents;
    return stream.history.addExtraBytes(event.bytes);
  }

  ++m_counters.packetsSent;
  stream.lastActivityUs = later(stream.lastActivityUs, event.timeUs);
  if (event.kind == SendEvent::Kind::PlainPacket) return;

  if (stream.history.add(event.sequence, event.timeUs, event.bytes)) {
    ++m_counters.unacknowledgedPackets;
  }
  stream.lastSendUs = event.timeUs;
  m_scout.onPacketSent(event.bytes, usToNs(event.timeUs));
}

StreamState* BandwidthEstimatorImpl::findStream(uint32_t mediaId) {
  for (const auto& stream : m_streams) {
    if (stream->mediaId == mediaId) return stream.get();
  }
  return nullptr;
}

/// Null when memory cannot be had.
StreamState* BandwidthEstimatorImpl::addStream(uint32_t mediaId) {
  // Keeps m_streams sorted by mediaId: with 3 and 9 present, 5 goes in before 9.
  const auto place =
      std::partition_point(m_streams.begin(), m_streams.end(),
                           [&](const auto& stream) { return stream->mediaId < mediaId; });
  try {
    // Both making the stream and inserting it may allocate, so both stand inside the try. The
    // pointer returned is to the stream itself, which stays put when later insertions shift its
    // owner.
    return m_streams.insert(place, std::make_unique<StreamState>(mediaId))->get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace koviv2
