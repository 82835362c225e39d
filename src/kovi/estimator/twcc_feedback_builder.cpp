/*
 * Gathers received packets in sequence order, without duplicates, and writes them as one or more
 * transport-wide feedback messages. A new message starts where two neighbouring times lie too far
 * apart for a 16-bit delta. Chunks and deltas come from two passes over the same entries; both
 * must start at the same reference and size each delta alike, or a reader would split the delta
 * bytes wrongly. Serializing leaves the entries in place.
 */
#include "kovi/estimator/twcc_feedback_builder.h"

#include <algorithm>
#include <utility>

#include "foundations/arithmetic.h"
#include "kovi/estimator/twcc_chunk_encoder.h"
#include "kovi/estimator/twcc_feedback_packet.h"

namespace koviv2 {
namespace {

using lumo::WrappingDiff;
using Entries = std::span<const TwccBuilderEntry>;

uint32_t referenceTicks(Entries entries) {
  // The bits that the mask clears are not lost, since the first delta is counted from this
  // reference.
  return entries.front().ticks & TwccFeedbackPacket::kReferenceMask;
}

// 255 is still small; 256 takes two bytes, and so does -1, which comes from a packet that arrived
// before its predecessor in sequence.
TwccStatus statusOf(int32_t delta) {
  return std::in_range<uint8_t>(delta) ? TwccStatus::SmallDelta : TwccStatus::LargeDelta;
}

/// The leading entries whose deltas one message can express; at least one.
Entries firstMessageOf(Entries entries) {
  // The first entry is measured from its own reference and needs no check, so `serialize` moves on
  // with each message. A step of 32767 ticks still fits, one of 32768 ends the message.
  size_t count = 1;
  while (count < entries.size() &&
         std::in_range<int16_t>(WrappingDiff(entries[count].ticks, entries[count - 1].ticks))) {
    ++count;
  }
  return entries.first(count);
}

void encodeChunks(Entries entries, WriteCursor& output) {
  TwccChunkEncoder encoder(output);
  uint32_t previousTicks = referenceTicks(entries);
  uint32_t expected = entries.front().sequence;
  for (const TwccBuilderEntry& entry : entries) {
    // The cast takes care of the wrap: after 65535 the expected number is 65536, and a packet
    // numbered 2 gives 2 lost.
    const auto lost = static_cast<uint16_t>(entry.sequence - expected);
    encoder.add(lost, statusOf(WrappingDiff(entry.ticks, previousTicks)));
    previousTicks = entry.ticks;
    expected = entry.sequence + 1U;
  }
  encoder.finish();
}

void writeDeltas(Entries entries, WriteCursor& output) {
  uint32_t previousTicks = referenceTicks(entries);
  for (const TwccBuilderEntry& entry : entries) {
    const int32_t delta = WrappingDiff(entry.ticks, std::exchange(previousTicks, entry.ticks));
    if (statusOf(delta) == TwccStatus::SmallDelta) {
      output.write8(static_cast<uint8_t>(delta));
    } else {
      output.writeBigEndian16(static_cast<uint16_t>(delta));
    }
  }
}

// Each message ends on a word boundary, so the next one starts on one and the position in the
// whole buffer will do.
void padToWord(WriteCursor& output) {
  while (output.position() % RtcpCommonHeader::kWordSize != 0 && !output.failed()) output.write8(0);
}

RtcpCommonHeader headerFor(size_t messageSize) {
  // The length leaves out the header: a message of 24 bytes has the length 5.
  const size_t words = (messageSize - RtcpCommonHeader::kSize) / RtcpCommonHeader::kWordSize;
  return {.format = TwccFeedbackPacket::kFormat,
          .packetType = TwccFeedbackPacket::kPacketType,
          .length = static_cast<uint16_t>(words)};
}

void addTo(uint16_t& total, size_t amount) { total = static_cast<uint16_t>(total + amount); }

}  // namespace

TwccFeedbackBuilder::TwccFeedbackBuilder(size_t maxSize) : m_maxSize(maxSize) {
  m_entries.reserve(kMaxEntries);
}

size_t TwccFeedbackBuilder::maxPacketsForSize(size_t size) {
  constexpr size_t kGroup = TwccChunk::kTwoBitSymbols;
  constexpr size_t kGroupSize = TwccChunk::kSize + kGroup * deltaSize(TwccStatus::LargeDelta);
  // Reckons with two-byte deltas throughout, so seven packets take 2 + 14 = 16 bytes. With 100
  // bytes beyond the fixed part, 6 groups or 42 packets fit.
  return lumo::SaturatingSub(size, TwccFeedbackPacket::kFixedSize) / kGroupSize * kGroup;
}

void TwccFeedbackBuilder::addPacket(uint16_t sequence, uint32_t ticks) {
  if (m_entries.size() == kMaxEntries) return;
  if (!m_entries.empty()) {
    if (WrappingDiff(sequence, m_entries.back().sequence) <= 0) {
      return insertOlder({sequence, ticks});
    }
    // Ahead of the newest and yet behind the oldest, as 40000 is when 0 to 30000 are held: taking
    // it would break the order that the wrapping differences rely on.
    if (WrappingDiff(sequence, m_entries.front().sequence) < 0) return;
  }
  m_entries.push_back({sequence, ticks});
}

void TwccFeedbackBuilder::insertOlder(const TwccBuilderEntry& entry) {
  const uint16_t highest = m_entries.back().sequence;
  const int32_t behind = WrappingDiff(highest, entry.sequence);
  // Happens just at half the number space, where the difference is negative both ways.
  if (behind < 0) return;
  // Distances behind the highest number fall along the entries even across a wrap. With 10, 12 and
  // 15 held, 13 is 2 behind and goes before 15. The last entry has distance 0, so `place` is never
  // the end.
  const auto place = std::partition_point(
      m_entries.begin(), m_entries.end(),
      [&](const auto& held) { return WrappingDiff(highest, held.sequence) > behind; });
  // A duplicate keeps the time that was noted first.
  if (place->sequence != entry.sequence) m_entries.insert(place, entry);
}

TwccBuildSummary TwccFeedbackBuilder::serialize(uint8_t* buffer, size_t capacity) {
  if (m_entries.empty()) return {};
  WriteCursor output(buffer, std::min(m_maxSize, capacity));
  TwccBuildSummary summary{.baseSequence = m_entries.front().sequence,
                           .lastSequence = m_entries.back().sequence};
  for (Entries rest = m_entries; !rest.empty();) {
    const Entries message = firstMessageOf(rest);
    writeMessage(message, output, summary);
    // One message that does not fit voids the whole result, and the feedback count stays as it
    // was.
    if (output.failed()) return {};
    rest = rest.subspan(message.size());
  }
  m_feedbackCount = static_cast<uint8_t>(m_feedbackCount + summary.messages);
  return summary;
}

void TwccFeedbackBuilder::writeMessage(Entries entries, WriteCursor& output,
                                       TwccBuildSummary& summary) const {
  const uint16_t baseSequence = entries.front().sequence;
  // Counts the lost packets too, and wraps: from 65534 to 1 makes 4.
  const auto statusCount = static_cast<uint16_t>(entries.back().sequence - baseSequence + 1);
  // Messages of one call get consecutive counts, although the member moves on only after all are
  // written.
  const auto feedbackCount = static_cast<uint8_t>(m_feedbackCount + summary.messages);

  // The header holds the length, and so is written last.
  WriteCursor atHeader = output;
  output.take(RtcpCommonHeader::kSize);
  output.writeBigEndian32(m_senderSsrc);
  output.writeBigEndian32(m_mediaSsrc);
  output.writeBigEndian16(baseSequence);
  output.writeBigEndian16(statusCount);
  output.writeBigEndian32(referenceTicks(entries) | feedbackCount);
  const size_t chunksStart = output.position();
  encodeChunks(entries, output);
  const size_t chunksSize = output.position() - chunksStart;
  writeDeltas(entries, output);
  padToWord(output);
  const size_t size = output.position() - atHeader.position();
  headerFor(size).write(atHeader);

  addTo(summary.statusCount, statusCount);
  addTo(summary.bytes, size);
  addTo(summary.chunks, chunksSize / TwccChunk::kSize);
  addTo(summary.entries, entries.size());
  addTo(summary.deltas, entries.size());
  ++summary.messages;
}

}  // namespace koviv2
