#include "kovi/estimator/packet_history.h"

#include <utility>

namespace koviv2 {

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
