#include "foundations/sample_ring.h"

#include <algorithm>
#include <numeric>

#include "foundations/number_text.h"

namespace lumo {

CSampleRing::MinAvgMax CSampleRing::GetMinAvgMax() const {
  const auto [min, max] = std::ranges::minmax(m_slots);
  const float sum = std::accumulate(m_slots.begin(), m_slots.end(), 0.0f);
  return {min, sum / static_cast<float>(m_slots.size()), max};
}

void CSampleRing::Clear() {
  std::ranges::fill(m_slots, 0.0f);
  m_writeIndex = m_count = 0;
}

void CSampleRing::Resize(uint32_t capacity) {
  if (capacity == 0) return;
  m_slots.resize(capacity);
  m_writeIndex = m_count = 0;
}

std::string CSampleRing::ToString() const {
  std::string text = "[";
  for (size_t i = 0; i < m_slots.size(); ++i) {
    if (i != 0) text += ", ";
    text += ToFixedText(m_slots[(m_writeIndex + i) % m_slots.size()]);
  }
  return text + "]";
}

}  // namespace lumo
