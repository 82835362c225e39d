// The way from acknowledged packets to the two estimates.

#include <algorithm>

#include "foundations/arithmetic.h"
#include "kovi/estimator/bandwidth_estimator_impl.h"

namespace koviv2 {
namespace {

using lumo::SaturateCast;

/// Packets this close to the newest one wait, in case a later message reports one between them.
constexpr int64_t kReorderSlackUs = 5000;

/// A stream is no longer waited for when it lags by this many times the feedback slack.
constexpr uint64_t kMaxLagInSlacks = 3;

}  // namespace

void BandwidthEstimatorImpl::process(uint64_t nowUs) {
  const bool isInsidePass = !m_pass.empty();
  if (m_streams.empty() || isInsidePass) return;

  drainEvents();
  trimStreams();
  collectReadyPackets();
  m_pass.drain([this](StreamState& stream, const PacketRecord& packet) {
    if (m_settings.estimatorEnabled) processPacket(stream, packet);
  });
  if (m_settings.lbeEnabled) updateLossBased();
  periodicLog(nowUs);
}

void BandwidthEstimatorImpl::trimStreams() {
  const auto isIdler = [](const auto& a, const auto& b) {
    return since(a->lastActivityUs, b->lastActivityUs) > 0;
  };
  while (m_streams.size() > kMaxStreams) {
    m_streams.erase(std::min_element(m_streams.begin(), m_streams.end(), isIdler));
  }
}

/// The receive time that every active stream has had feedback up to, so that the packets before it
/// can be put in order.
std::optional<uint64_t> BandwidthEstimatorImpl::referenceReceiveUs() const {
  std::optional<uint64_t> lowUs;
  uint64_t highUs = 0;
  for (const auto& stream : m_streams) {
    if (stream->feedbackMessages == 0 || !stream->isActive(m_counters.lastEventUs)) continue;
    lowUs = std::min(lowUs.value_or(UINT64_MAX), stream->latestReceiveUs);
    highUs = std::max(highUs, stream->latestReceiveUs);
  }
  if (!lowUs) return std::nullopt;

  const uint64_t slackUs = std::min(m_settings.feedbackSlackUs, UINT64_MAX / kMaxLagInSlacks);
  return highUs - *lowUs > kMaxLagInSlacks * slackUs ? highUs - slackUs : *lowUs;
}

void BandwidthEstimatorImpl::collectReadyPackets() {
  const std::optional<uint64_t> referenceUs = referenceReceiveUs();
  if (!referenceUs) return;
  const bool allHaveFeedback =
      std::all_of(m_streams.begin(), m_streams.end(),
                  [](const auto& stream) { return stream->feedbackMessages != 0; });
  const int64_t slackUs =
      allHaveFeedback ? kReorderSlackUs : SaturateCast<int64_t>(m_settings.feedbackSlackUs);
  for (const auto& stream : m_streams) m_pass.collect(*stream, *referenceUs, slackUs);
}

void BandwidthEstimatorImpl::processPacket(StreamState& stream, const PacketRecord& packet) {
  const uint64_t receiveNs = usToNs(packet.receiveUs);
  m_scout.onPacketFeedback(packet.bytes(), usToNs(packet.sendUs), receiveNs,
                           static_cast<int64_t>(usToNs(stream.lastOneWayUs)));
  // The loss is counted apart from the delay, and here its work overlaps the estimate's.
  countLoss(stream, packet);

  m_delayBasedKbps = SaturateCast<uint32_t>(m_scout.getEstimate(receiveNs));
  m_spread = {std::min(m_spread.minKbps, m_delayBasedKbps),
              std::max(m_spread.maxKbps, m_delayBasedKbps), m_spread.totalKbps + m_delayBasedKbps,
              m_spread.count + 1};

  if (m_observer == nullptr) return;
  const bwe::BwScout::Delays delays = m_scout.getDelays();
  m_observer->onPacketProcessed(packet.sendUs, packet.receiveUs, packet.size, m_delayBasedKbps,
                                SaturateCast<uint32_t>(m_scout.getReceiveRate(receiveNs)),
                                m_scout.getPendingBytes(), delays.offsetMs, delays.queueMs,
                                delays.excessMs, stream.mediaId, packet.sequence(),
                                stream.lostPackets);
}

/// A packet behind the furthest one was counted as lost when that one passed it.
void BandwidthEstimatorImpl::countLoss(StreamState& stream, const PacketRecord& packet) {
  const int32_t ahead = lumo::WrappingDiff(packet.ordinal, stream.processedOrdinal);
  if (ahead == 0) return;
  if (ahead > 0) {
    stream.processedOrdinal = packet.ordinal;
    stream.processedSequence = packet.sequence();
  }
  const int32_t lost = ahead > 0 ? ahead - 1 : -1;
  stream.lostPackets = lumo::WrappingAdd(stream.lostPackets, lost);
  m_lossBased.onPacketsLost(usToNs(packet.receiveUs), lost);
}

void BandwidthEstimatorImpl::updateLossBased() {
  const uint64_t nowUs = m_counters.lastEventUs;
  uint32_t receiveKbps = 0;
  for (const auto& stream : m_streams) {
    if (!stream->isActive(nowUs)) continue;
    receiveKbps = lumo::SaturatingAdd(receiveKbps, stream->receiveRateKbps(nowUs));
  }
  const uint32_t sendKbps =
      m_scout.getSendRate(usToNs(nowUs), m_settings.lossAccumWindowMs * kNsPerMs);
  const uint32_t lossBasedKbps =
      m_lossBased.update(nowUs, m_rtt, sendKbps, receiveKbps, m_delayBasedKbps);
  m_lossBased.trackLimiting(nowUs, lossBasedKbps <= m_delayBasedKbps);
}

}  // namespace koviv2
