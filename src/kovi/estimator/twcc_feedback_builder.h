#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kovi/estimator/byte_cursor.h"

namespace koviv2 {

struct TwccBuilderEntry {
  uint16_t sequence = 0;
  uint32_t ticks = 0;  ///< The time of arrival.
};

/// Totals over the messages of one serialisation; all 0 when nothing usable was written.
struct TwccBuildSummary {
  uint16_t baseSequence = 0;
  uint16_t lastSequence = 0;
  uint16_t statusCount = 0;
  uint16_t bytes = 0;
  uint16_t chunks = 0;
  uint16_t entries = 0;
  uint16_t deltas = 0;
  uint16_t messages = 0;
};

/// Writes arrivals as transport-wide feedback messages. It allocates only when it is made.
class TwccFeedbackBuilder {
 public:
  static constexpr size_t kMaxEntries = 1500;

  explicit TwccFeedbackBuilder(size_t maxSize);

  /// How many packets in a row fit into one message of this size, whatever their deltas.
  static size_t maxPacketsForSize(size_t size);

  /// Ignored once the builder is full, for a sequence that it holds, and for one that would spread
  /// the entries over half of all sequences.
  void addPacket(uint16_t sequence, uint32_t ticks);
  void clear() { m_entries.clear(); }

  void setSenderSsrc(uint32_t ssrc) { m_senderSsrc = ssrc; }
  void setMediaSsrc(uint32_t ssrc) { m_mediaSsrc = ssrc; }

  /// The number of the next message.
  void setFeedbackCount(uint8_t count) { m_feedbackCount = count; }

  /// Writes all the entries, in a new message wherever a delta would pass 16 bits. When they do not
  /// all fit, the summary is zero and the buffer holds nothing of use.
  TwccBuildSummary serialize(uint8_t* buffer, size_t capacity);

 private:
  using Entries = std::span<const TwccBuilderEntry>;

  void insertOlder(const TwccBuilderEntry& entry);
  void writeMessage(Entries entries, WriteCursor& output, TwccBuildSummary& summary) const;

  std::vector<TwccBuilderEntry> m_entries;  ///< In the order of their sequences.
  size_t m_maxSize;
  uint32_t m_senderSsrc = 0;
  uint32_t m_mediaSsrc = 0;
  uint8_t m_feedbackCount = 0;
};

}  // namespace koviv2
