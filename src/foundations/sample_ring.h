#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

/// The last few samples of a value. Slots that have not been written yet count as 0.
class CSampleRing {
 public:
  struct MinAvgMax {
    float min;
    float mean;
    float max;
  };

  void Push(float sample) {
    m_slots[m_writeIndex] = sample;
    if (++m_writeIndex == m_slots.size()) m_writeIndex = 0;
    if (m_count < m_slots.size()) ++m_count;
  }

  /// The slots written since the ring was cleared or resized.
  uint32_t Count() const { return m_count; }

  MinAvgMax GetMinAvgMax() const;
  void Clear();

  /// Starts over with `capacity` slots, of which those that remain keep their samples. A capacity
  /// of 0 is ignored.
  void Resize(uint32_t capacity);

  /// All slots, oldest first, as "[1.000000, 2.000000]".
  std::string ToString() const;

 private:
  static constexpr uint32_t kDefaultCapacity = 12;

  std::vector<float> m_slots = std::vector<float>(kDefaultCapacity);
  uint32_t m_writeIndex = 0;
  uint32_t m_count = 0;
};

}  // namespace lumo
