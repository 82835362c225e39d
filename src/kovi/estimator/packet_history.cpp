#include "kovi/estimator/packet_history.h"

#include <utility>

namespace koviv2 {

bool PacketHistory::add(uint16_t sequence, uint64_t sendUs, uint16_t size) {
  if (!m_hasSent) {
    m_hasSent = true;
    m_newestSent = sequence - 1U;
    m_lastOrdinal = static_cast<uint16_t>(m_newestSent);
  }
  m_lastSent = sequence;

  // A number further back than the history reaches lies ahead: the stream paused, and others that
  // share its numbers went on.
  const auto behind = static_cast<uint16_t>(m_newestSent - sequence);
  const bool isLatecomer = behind < kCapacity;
  if (!isLatecomer) m_newestSent += static_cast<uint16_t>(sequence - m_newestSent);
  const uint32_t position = isLatecomer ? m_newestSent - behind : m_newestSent;
  const uint16_t ordinal = isLatecomer ? ordinalForLatecomer(position) : ++m_lastOrdinal;

  PacketRecord& packet = slotOf(position);
  const bool overwrites = packet.state == PacketState::Sent;
  packet = {.sendUs = sendUs,
            .position = position,
            .size = size,
            .ordinal = ordinal,
            .state = PacketState::Sent};
  return overwrites;
}

/// Threads may report their packets in another order than that of the numbers, which must not look
/// like loss. So the packets that overtook this one each move up by one.
uint16_t PacketHistory::ordinalForLatecomer(uint32_t position) {
  const PacketRecord* const twin = at(position);
  if (twin != nullptr && twin->state == PacketState::Sent) return twin->ordinal;

  uint16_t ordinal = ++m_lastOrdinal;
  for (uint32_t ahead = m_newestSent; ahead != position; --ahead) {
    PacketRecord* const packet = at(ahead);
    if (packet == nullptr) continue;
    if (packet->state != PacketState::Sent) break;
    std::swap(ordinal, packet->ordinal);
  }
  return ordinal;
}

void PacketHistory::addExtraBytes(uint16_t bytes) {
  PacketRecord& packet = slotOf(m_lastSent);
  if (packet.size != 0) packet.extraBytes = lumo::SaturatingAdd(packet.extraBytes, bytes);
}

}  // namespace koviv2
