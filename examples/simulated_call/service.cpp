/*
 * Turns a service's share into packets: media credit becomes frames, frames become packets, and
 * FEC and retransmission add theirs. Media are stamped as they are cut, because the history and
 * the FEC encoder take them with their numbers; the rest are stamped at the end of the tick.
 * CSender calls either Tick or TickBlocked, and both advance the frame clock.
 */
#include "simulated_call/service.h"

#include <algorithm>

namespace sim {

CService::CService(const ServiceSpec& setup, size_t index) : m_spec(setup), m_index(index) {
  // The empty share is raised to the service's minimum rate.
  SetShare({});
}

void CService::SetShare(const Share& share) {
  m_share = share;
  m_share.mediaBps =
      std::clamp(share.mediaBps, m_spec.minKbps * kBpsPerKbps, m_spec.maxKbps * kBpsPerKbps);
}

std::vector<Packet> CService::Tick(uint64_t nowUs) {
  std::vector<Packet> packets;
  Packetise(EncodeFrame(), nowUs, packets);
  m_fecEncoder.Tick(nowUs, m_share, packets);
  m_retransmitter.Tick(nowUs, m_share, packets);
  for (Packet& packet : packets) {
    if (packet.kind != PacketKind::Media) Stamp(packet, nowUs);
  }
  return packets;
}

bool CService::TickBlocked() { return EncodeFrame() > 0; }

uint32_t CService::EncodeFrame() {
  m_mediaCredit.Earn(m_share.mediaBps);
  if (++m_msSinceFrame < m_spec.frameMs) return 0;
  m_msSinceFrame = 0;

  // Rounds down to whole units and leaves the rest as credit: 250 bytes with a unit of 100 give a
  // frame of 200, and 50 wait for the next.
  const uint32_t bytes = m_mediaCredit.Bytes() / m_spec.frameUnitBytes * m_spec.frameUnitBytes;
  m_mediaCredit.Spend(bytes);
  return bytes;
}

/// Into packets of equal size, since a repair packet is as long as the longest of its block.
void CService::Packetise(uint32_t frameBytes, uint64_t nowUs, std::vector<Packet>& out) {
  for (uint32_t left = (frameBytes + kMaxPacketBytes - 1) / kMaxPacketBytes; left > 0; --left) {
    // Dividing what is left by the packets left spreads the remainder: 2500 bytes become 833, 833
    // and 834.
    Packet media{.kind = PacketKind::Media, .bytes = frameBytes / left};
    frameBytes -= media.bytes;
    Stamp(media, nowUs);
    out.push_back(media);
    m_retransmitter.Remember(media);
    m_fecEncoder.Protect(media, m_share, out);
  }
}

void CService::Stamp(Packet& packet, uint64_t nowUs) {
  packet.service = m_index;
  packet.sequence = m_nextSequence[static_cast<size_t>(packet.kind)]++;
  packet.sentUs = nowUs;
}

}  // namespace sim
