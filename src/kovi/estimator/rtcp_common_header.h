#pragma once

#include <cstddef>
#include <cstdint>

#include "kovi/estimator/byte_cursor.h"

namespace koviv2 {

/// The four bytes that open every RTCP message.
///
/// The padding flag has no field. A reader of transport-wide feedback stops by the status count,
/// and our writer pads with zeros, which peers reject when the flag is set.
struct RtcpCommonHeader {
  static constexpr size_t kSize = 4;

  /// A message is a whole number of words.
  static constexpr size_t kWordSize = 4;

  static constexpr uint8_t kVersion = 2;
  static constexpr int kVersionShift = 6;
  static constexpr uint8_t kFormatMask = 0x1F;

  uint8_t version = kVersion;
  uint8_t format = 0;  ///< A count or a feedback type, as the packet type has it.
  uint8_t packetType = 0;
  uint16_t length = 0;  ///< The words that follow the header.

  static RtcpCommonHeader read(ReadCursor& cursor) {
    const uint8_t first = cursor.read8();
    return {.version = static_cast<uint8_t>(first >> kVersionShift),
            .format = static_cast<uint8_t>(first & kFormatMask),
            .packetType = cursor.read8(),
            .length = cursor.readBigEndian16()};
  }

  void write(WriteCursor& cursor) const {
    cursor.write8(static_cast<uint8_t>(version << kVersionShift | format));
    cursor.write8(packetType);
    cursor.writeBigEndian16(length);
  }

  bool isVersion2() const { return version == kVersion; }
  size_t bodySize() const { return length * kWordSize; }
};

}  // namespace koviv2
