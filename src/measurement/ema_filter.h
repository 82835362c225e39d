#pragma once

#include <algorithm>
#include <cstdint>

#include "foundations/arithmetic.h"

namespace lumo {

/// Moves an exponential average toward a sample, which gets `weight`.
constexpr float Blend(float average, float sample, float weight) {
  return weight * sample + (1 - weight) * average;
}

/// Smooths a stream of delays.
class IFilter {
 public:
  virtual int32_t Filter(int32_t value) = 0;
  virtual ~IFilter() = default;
};

/// An exponential average that starts at its first sample.
class CEMAFilter : public IFilter {
 public:
  explicit CEMAFilter(float weight) : m_weight(weight) {}

  int32_t Filter(int32_t value) override {
    const auto sample = static_cast<float>(value);
    m_value = m_initialised ? Blend(m_value, sample, m_weight) : sample;
    m_initialised = true;
    return SaturateCast<int32_t>(m_value);
  }

 protected:
  float m_weight;
  float m_value = 0;
  bool m_initialised = false;
};

/// Rises with its weight and falls with the rest, so that a spike is soon forgotten. It keeps no
/// fraction.
class CSpikeEMAFilter final : public CEMAFilter {
 public:
  using CEMAFilter::CEMAFilter;

  int32_t Filter(int32_t value) override {
    if (!m_initialised) return CEMAFilter::Filter(value);
    const auto sample = static_cast<float>(value);
    const auto [lower, higher] = std::minmax(m_value, sample);
    const auto filtered = SaturateCast<int32_t>(Blend(lower, higher, m_weight));
    m_value = static_cast<float>(filtered);
    return filtered;
  }
};

}  // namespace lumo
