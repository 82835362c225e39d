#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kovi/estimator/byte_cursor.h"
#include "kovi/estimator/rtcp_common_header.h"

namespace koviv2 {

/// One transport-wide feedback message. It points into the buffer that it was parsed from.
///
///   header | sender SSRC | media SSRC | base sequence, status count |
///   reference time, feedback count | chunks | receive deltas | padding
struct TwccFeedbackPacket {
  static constexpr uint8_t kPacketType = 205;
  static constexpr uint8_t kFormat = 15;

  /// Everything before the chunks, and the longest message that is read; both with the header.
  static constexpr size_t kFixedSize = 20;
  static constexpr size_t kMaxSize = 1520;

  /// The reference time counts 256 ticks, and shares a word with the feedback count. With the count
  /// masked out, that word is the time in ticks.
  static constexpr uint32_t kReferenceMask = 0xFFFFFF00;

  uint32_t senderSsrc = 0;
  uint32_t mediaSsrc = 0;
  uint16_t baseSequence = 0;
  uint16_t statusCount = 0;
  uint32_t referenceTicks = 0;
  uint8_t feedbackCount = 0;
  std::span<const uint8_t> chunks;
  std::span<const uint8_t> deltas;  ///< Up to the end of the message, so with any padding.

  static bool isTransportFeedback(const RtcpCommonHeader& header) {
    return header.packetType == kPacketType && header.format == kFormat;
  }

  /// Reads the message at the cursor, and nothing beyond its length. Empty for one that is
  /// truncated, too long, or too short for its fixed fields.
  static std::optional<TwccFeedbackPacket> parse(ReadCursor& cursor);
};

}  // namespace koviv2
