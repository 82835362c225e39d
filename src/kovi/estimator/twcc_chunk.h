#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace koviv2 {

enum class TwccStatus : uint8_t {
  NotReceived = 0,
  SmallDelta = 1,  ///< Received; the delta is an unsigned byte.
  LargeDelta = 2,  ///< Received; the delta is a signed 16-bit number.
  Reserved = 3,
};

/// The bytes of receive delta that go with a status; 0 for one that acknowledges nothing.
constexpr size_t deltaSize(TwccStatus status) {
  return status == TwccStatus::Reserved ? 0 : static_cast<size_t>(status);
}

/// One word of packet statuses, the first in the highest bits:
///
///   0 SS LLLLLLLLLLLLL         a run of L packets with the status S
///   1 0 SSSSSSSSSSSSSS         fourteen statuses of one bit
///   1 1 SS SS SS SS SS SS SS   seven statuses of two bits
class TwccChunk {
 public:
  static constexpr size_t kSize = 2;
  static constexpr uint32_t kMaxRunLength = 0x1FFF;
  static constexpr uint32_t kOneBitSymbols = 14;
  static constexpr uint32_t kTwoBitSymbols = 7;

  /// The makers take their symbols packed into this many bits each, the first highest.
  static constexpr uint32_t kSymbolBits = 2;
  static constexpr uint32_t kSymbolMask = 3;

  constexpr TwccChunk() = default;
  constexpr explicit TwccChunk(uint32_t word) : m_word(static_cast<uint16_t>(word)) {}

  static constexpr TwccChunk makeRunLength(TwccStatus status, uint32_t length) {
    return TwccChunk(static_cast<uint32_t>(status) << kRunStatusShift |
                     std::min(length, kMaxRunLength));
  }

  /// Every symbol other than 0 becomes 1.
  static constexpr TwccChunk makeOneBitVector(uint32_t packed) {
    uint32_t word = kVectorBit;
    for (uint32_t bit = 0; bit < kOneBitSymbols; ++bit, packed >>= kSymbolBits) {
      word |= uint32_t{(packed & kSymbolMask) != 0} << bit;
    }
    return TwccChunk(word);
  }

  static constexpr TwccChunk makeTwoBitVector(uint32_t packed) {
    return TwccChunk(kVectorBit | kTwoBitBit | packed);
  }

  constexpr uint16_t word() const { return m_word; }
  constexpr bool isRunLength() const { return (m_word & kVectorBit) == 0; }

  constexpr uint32_t symbolCount() const {
    if (isRunLength()) return m_word & kMaxRunLength;
    return isTwoBit() ? kTwoBitSymbols : kOneBitSymbols;
  }

  /// `index` must be below the symbol count.
  constexpr TwccStatus symbolAt(uint32_t index) const {
    if (isRunLength()) return static_cast<TwccStatus>(m_word >> kRunStatusShift);
    if (!isTwoBit()) return static_cast<TwccStatus>(m_word >> (kOneBitSymbols - 1 - index) & 1);
    const uint32_t shift = kSymbolBits * (kTwoBitSymbols - 1 - index);
    return static_cast<TwccStatus>(m_word >> shift & kSymbolMask);
  }

 private:
  static constexpr uint32_t kVectorBit = 0x8000;
  static constexpr uint32_t kTwoBitBit = 0x4000;
  static constexpr uint32_t kRunStatusShift = 13;

  constexpr bool isTwoBit() const { return (m_word & kTwoBitBit) != 0; }

  uint16_t m_word = 0;
};

}  // namespace koviv2
