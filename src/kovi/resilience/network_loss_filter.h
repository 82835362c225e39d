#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "foundations/arithmetic.h"

namespace kovi {

/// A slow average of the loss ratio, which single spikes hardly move. It jumps to a new level once
/// the samples have long stayed on one side of it.
class NetworkLossFilter {
 public:
  float Value() const { return m_value; }

  void Update(float lossRatio) {
    const float loss = lumo::ClampRatio(lossRatio);
    if (loss > m_value) {
      m_trend = std::clamp(m_trend + 1, 0, kTrendToJump);
    } else if (loss < m_value) {
      m_trend = std::clamp(m_trend - 1, -kTrendToJump, 0);
    } else {
      m_trend = 0;
    }

    if (std::abs(m_trend) == kTrendToJump) {
      m_value = loss;
    } else {
      m_value += kSampleWeight * std::min(loss - m_value, kMaxExcess);
    }
    if (m_value < kSmallestValue) m_value = 0;
  }

 private:
  static constexpr int32_t kTrendToJump = 40;
  static constexpr float kSampleWeight = 0.025f;
  static constexpr float kMaxExcess = 0.1f;  ///< A sample counts as at most this far above.
  static constexpr float kSmallestValue = 0.000001f;

  float m_value = 0;
  int32_t m_trend = 0;  ///< The run of samples above the value, or negative, below it.
};

}  // namespace kovi
