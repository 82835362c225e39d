#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundations/arithmetic.h"

namespace koviv2 {

constexpr uint16_t loadBigEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << lumo::kBitsPerByte | bytes[1]);
}

/// A position in a caller's buffer that never leaves it. `Byte` is const for reading. A read or a
/// write that does not fit touches nothing, stays where it is, and marks the cursor as failed.
template <typename Byte>
class ByteCursor {
 public:
  /// A null buffer counts as empty.
  ByteCursor(Byte* data, size_t size) : m_data(data), m_size(data == nullptr ? 0 : size) {}

  size_t position() const { return m_position; }
  size_t remaining() const { return m_size - m_position; }
  bool failed() const { return m_failed; }

  /// Moves past the next `count` bytes, and answers them; empty when there are fewer.
  std::span<Byte> take(size_t count) {
    if (count > remaining()) {
      m_failed = true;
      return {};
    }
    m_position += count;
    return {m_data + m_position - count, count};
  }

  uint8_t read8() { return read<uint8_t>(); }
  uint16_t readBigEndian16() { return read<uint16_t>(); }
  uint32_t readBigEndian32() { return read<uint32_t>(); }

  void write8(uint8_t value) { write(value); }
  void writeBigEndian16(uint16_t value) { write(value); }
  void writeBigEndian32(uint32_t value) { write(value); }

 private:
  template <typename T>
  T read() {
    T value = 0;
    for (const uint8_t byte : take(sizeof value)) {
      value = static_cast<T>(value << lumo::kBitsPerByte | byte);
    }
    return value;
  }

  template <typename T>
  void write(T value) {
    size_t bytesLeft = sizeof value;
    for (uint8_t& byte : take(sizeof value)) {
      byte = static_cast<uint8_t>(value >> --bytesLeft * lumo::kBitsPerByte);
    }
  }

  Byte* m_data;
  size_t m_size;
  size_t m_position = 0;
  bool m_failed = false;
};

using ReadCursor = ByteCursor<const uint8_t>;
using WriteCursor = ByteCursor<uint8_t>;

}  // namespace koviv2
