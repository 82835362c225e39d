#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "kovi/estimator/twcc_chunk.h"
#include "kovi/estimator/twcc_feedback_packet.h"

namespace koviv2 {

struct TwccStatusItem {
  TwccStatus status = TwccStatus::NotReceived;
  uint16_t sequence = 0;
  /// Received: the time of arrival in ticks. Not received: how many packets. Reserved: 0.
  uint32_t time = 0;

  bool isReceived() const { return deltaSize(status) != 0; }
};

/// Walks the statuses of a message: one item for each packet, but one for a whole run that
/// acknowledges nothing, so that a few bytes cannot ask for thousands of steps.
///
/// It ends at the status count, at the end of the whole chunks, or before a delta that is not all
/// there.
class TwccStatusIterator {
 public:
  explicit TwccStatusIterator(const TwccFeedbackPacket& packet)
      : m_chunks(packet.chunks),
        m_deltas(packet.deltas),
        m_statusesAfterChunk(packet.statusCount),
        m_ticks(packet.referenceTicks),
        m_nextSequence(packet.baseSequence) {
    next();
  }

  bool atEnd() const { return m_atEnd; }
  const TwccStatusItem& current() const { return m_item; }

  void next() { m_atEnd = !(findSymbol() && readItem()); }

 private:
  bool findSymbol() {
    while (m_index == m_symbolCount) {
      if (m_chunks.size() < TwccChunk::kSize) return false;
      m_chunk = TwccChunk(loadBigEndian16(m_chunks.data()));
      m_chunks = m_chunks.subspan(TwccChunk::kSize);
      m_index = 0;
      m_symbolCount = std::min(m_chunk.symbolCount(), m_statusesAfterChunk);
      m_statusesAfterChunk -= m_symbolCount;
    }
    return true;
  }

  bool readItem() {
    const TwccStatus status = m_chunk.symbolAt(m_index);
    const uint32_t packets = deltaSize(status) == 0 && m_chunk.isRunLength() ? m_symbolCount : 1;
    m_item = {status, m_nextSequence, status == TwccStatus::NotReceived ? packets : 0};
    m_index += packets;
    m_nextSequence = static_cast<uint16_t>(m_nextSequence + packets);
    return !m_item.isReceived() || readDelta();
  }

  bool readDelta() {
    const size_t size = deltaSize(m_item.status);
    if (size > m_deltas.size()) return false;
    const int32_t delta = m_item.status == TwccStatus::SmallDelta
                              ? m_deltas.front()
                              : static_cast<int16_t>(loadBigEndian16(m_deltas.data()));
    m_deltas = m_deltas.subspan(size);
    m_item.time = m_ticks += static_cast<uint32_t>(delta);
    return true;
  }

  // What has not been read yet.
  std::span<const uint8_t> m_chunks;
  std::span<const uint8_t> m_deltas;
  uint32_t m_statusesAfterChunk;

  TwccChunk m_chunk;
  uint32_t m_index = 0;
  uint32_t m_symbolCount = 0;

  uint32_t m_ticks;
  uint16_t m_nextSequence;
  TwccStatusItem m_item;
  bool m_atEnd = false;
};

}  // namespace koviv2
