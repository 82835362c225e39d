#include "kovi/estimator/acked_packet_order.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace koviv2 {
namespace {

/// Signed, because a packet can arrive before the zero of the receiver's clock.
int64_t arrivalOf(const PacketRecord* packet) { return static_cast<int64_t>(packet->receiveUs); }

bool isEarlierInStream(const PacketRecord* a, const PacketRecord* b) {
  if (a->receiveUs != b->receiveUs) return arrivalOf(a) < arrivalOf(b);
  return lumo::WrappingDiff(a->position, b->position) < 0;
}

bool isEarlierBetweenStreams(const PacketRecord* a, const PacketRecord* b) {
  if (a->receiveUs != b->receiveUs) return arrivalOf(a) < arrivalOf(b);
  return since(a->sendUs, b->sendUs) > 0;
}

}  // namespace

AckedPacketOrder::AckedPacketOrder(size_t maxStreams) {
  m_packets.reserve(kMaxPackets);
  m_runs.reserve(maxStreams);
}

void AckedPacketOrder::collect(StreamState& stream, uint64_t referenceUs, int64_t slackUs) {
  const size_t start = m_packets.size();
  stream.history.takeAcknowledged([&](PacketRecord& packet) {
    if (since(packet.receiveUs, referenceUs) <= slackUs || m_packets.size() == kMaxPackets) {
      return false;
    }
    packet.state = PacketState::Processed;
    m_packets.push_back(&packet);
    return true;
  });
  if (m_packets.size() == start) return;

  const auto first = m_packets.begin() + static_cast<ptrdiff_t>(start);
  const auto order = [](const auto* a, const auto* b) { return isEarlierInStream(a, b); };
  if (!std::is_sorted(first, m_packets.end(), order)) std::sort(first, m_packets.end(), order);
  m_runs.push_back({&stream, start, m_packets.size()});
}

std::vector<AckedPacketOrder::Run>::iterator AckedPacketOrder::earliestRun() {
  return std::min_element(m_runs.begin(), m_runs.end(), [this](const Run& a, const Run& b) {
    return isEarlierBetweenStreams(m_packets[a.next], m_packets[b.next]);
  });
}

}  // namespace koviv2
