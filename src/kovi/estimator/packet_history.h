#pragma once

#include <array>
#include <cstdint>

#include "foundations/arithmetic.h"
#include "kovi/estimator/packet_record.h"

namespace koviv2 {

/// The packets that one stream sent under the last 16384 sequence numbers, and the span of them
/// that feedback has acknowledged and no pass has processed yet.
class PacketHistory {
 public:
  static constexpr uint32_t kCapacity = 16384;

  /// True when the packet takes the place of one that was never acknowledged. It runs for every
  /// packet sent, so it is inline.
  bool add(uint16_t sequence, uint64_t sendUs, uint16_t size) {
    if (!m_hasSent) {
      m_hasSent = true;
      m_newestSent = sequence - 1U;
      m_lastOrdinal = static_cast<uint16_t>(m_newestSent);
    }
    m_lastSent = sequence;

    // A number further back than the history reaches lies ahead: the stream paused, and others
    // that share its numbers went on.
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

  /// Adds to the packet that was added last.
  void addExtraBytes(uint16_t bytes);

  /// Null when the stream did not send this sequence, or no longer remembers it.
  PacketRecord* find(uint16_t sequence) {
    const int32_t ahead = lumo::WrappingDiff(sequence, static_cast<uint16_t>(m_newestSent));
    return at(m_newestSent + static_cast<uint32_t>(ahead));
  }

  void acknowledge(PacketRecord& packet, uint64_t receiveUs) {
    packet.state = PacketState::Acknowledged;
    packet.receiveUs = receiveUs;
    if (!m_hasAcknowledged || isBefore(m_highestAcked, packet.position)) {
      m_highestAcked = packet.position;
    }
    if (!m_hasAcknowledged || isBefore(packet.position, m_cursor)) m_cursor = packet.position;
    if (isBefore(m_cursor, m_highestAcked - kCapacity)) m_cursor = m_highestAcked - kCapacity;
    m_hasAcknowledged = true;
  }

  /// Offers each acknowledged packet to `take` in the order of sending. The next walk begins at the
  /// first that it refuses, unless an earlier one is acknowledged late.
  template <typename Take>
  void takeAcknowledged(Take take) {
    bool allTaken = true;
    for (uint32_t position = m_cursor; m_hasAcknowledged && !isBefore(m_highestAcked, position);) {
      PacketRecord* const packet = at(position++);
      const bool isWaiting = packet != nullptr && packet->state == PacketState::Acknowledged;
      if (isWaiting && !take(*packet)) allTaken = false;
      if (allTaken) m_cursor = position;
    }
  }

  bool hasAcknowledged() const { return m_hasAcknowledged; }
  uint16_t lastSent() const { return m_lastSent; }
  uint16_t highestAcknowledged() const { return static_cast<uint16_t>(m_highestAcked); }
  uint16_t nextToProcess() const { return static_cast<uint16_t>(m_cursor); }

 private:
  static bool isBefore(uint32_t a, uint32_t b) { return lumo::WrappingDiff(a, b) < 0; }

  PacketRecord& slotOf(uint32_t position) { return m_packets[position % kCapacity]; }

  PacketRecord* at(uint32_t position) {
    PacketRecord& packet = slotOf(position);
    return packet.position == position && packet.state != PacketState::Unused ? &packet : nullptr;
  }

  uint16_t ordinalForLatecomer(uint32_t position);

  bool m_hasSent = false;
  uint16_t m_lastSent = 0;
  uint16_t m_lastOrdinal = 0;
  bool m_hasAcknowledged = false;

  // Positions.
  uint32_t m_newestSent = 0;
  uint32_t m_highestAcked = 0;
  uint32_t m_cursor = 0;

  std::array<PacketRecord, kCapacity> m_packets;
};

}  // namespace koviv2
