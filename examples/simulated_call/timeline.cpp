/*
 * Books packet events into the newest one-second tally and sums tallies on request; BeginSecond
 * must come before the first event, since back() needs an element.
 */
#include "simulated_call/timeline.h"

#include <algorithm>

#include "simulated_call/units.h"

namespace sim {

void CTimeline::BeginSecond(uint32_t capacityKbps) {
  Tally& second = m_seconds.emplace_back(m_services);
  second.seconds = 1;
  // Over one second a rate in kbps equals an amount in kbits.
  second.capacityKbits = capacityKbps;
}

void CTimeline::OnSent(const Packet& packet, uint64_t queueUs) {
  Tally& second = m_seconds.back();
  second.sentBytes[packet.service][static_cast<size_t>(packet.kind)] += packet.bytes;
  second.queueMs.push_back(static_cast<uint32_t>(queueUs / kUsPerMs));
  if (packet.kind == PacketKind::Media) ++second.mediaPackets;
}

void CTimeline::OnLost(const Packet& packet) {
  Tally& second = m_seconds.back();
  ++second.lostPackets;
  if (packet.kind == PacketKind::Media) ++second.lostMediaPackets;
}

Tally CTimeline::Between(uint32_t fromSec, uint32_t toSec) const {
  Tally sum(m_services);
  // The end is exclusive and capped: Between(2, 9) on a 5-second call sums seconds 2, 3 and 4.
  for (uint32_t sec = fromSec; sec < std::min(toSec, Seconds()); ++sec) sum += m_seconds[sec];
  return sum;
}

}  // namespace sim
