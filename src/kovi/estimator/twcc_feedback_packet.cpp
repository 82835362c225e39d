#include "kovi/estimator/twcc_feedback_packet.h"

#include "kovi/estimator/twcc_chunk.h"

namespace koviv2 {
namespace {

/// The bytes of chunks that it takes to cover the status count; all there are, if they run out.
size_t measureChunks(ReadCursor cursor, uint32_t statusCount) {
  const size_t start = cursor.position();
  for (uint32_t covered = 0; covered < statusCount && cursor.remaining() >= TwccChunk::kSize;) {
    covered += TwccChunk(cursor.readBigEndian16()).symbolCount();
  }
  return cursor.position() - start;
}

}  // namespace

std::optional<TwccFeedbackPacket> TwccFeedbackPacket::parse(ReadCursor& cursor) {
  const std::span bytes = cursor.take(RtcpCommonHeader::read(cursor).bodySize());
  const size_t size = RtcpCommonHeader::kSize + bytes.size();
  if (cursor.failed() || size < kFixedSize || size > kMaxSize) return std::nullopt;

  ReadCursor body(bytes.data(), bytes.size());
  TwccFeedbackPacket packet;
  packet.senderSsrc = body.readBigEndian32();
  packet.mediaSsrc = body.readBigEndian32();
  packet.baseSequence = body.readBigEndian16();
  packet.statusCount = body.readBigEndian16();
  const uint32_t referenceAndCount = body.readBigEndian32();
  packet.referenceTicks = referenceAndCount & kReferenceMask;
  packet.feedbackCount = static_cast<uint8_t>(referenceAndCount);
  packet.chunks = body.take(measureChunks(body, packet.statusCount));
  packet.deltas = body.take(body.remaining());
  return packet;
}

}  // namespace koviv2
