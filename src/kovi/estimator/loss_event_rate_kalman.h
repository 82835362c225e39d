#pragma once

#include <cstdint>

namespace koviv2 {

/// Smooths the rate of loss events. It trusts a sample by the packets in it, and lets the rate fall
/// faster than it rises.
class LossEventRateKalman {
 public:
  /// `seconds` have passed since the last sample.
  void update(uint32_t packets, uint32_t events, float seconds) {
    if (packets == 0) return;
    const float sample = static_cast<float>(events) / static_cast<float>(packets);
    float variance = seconds * kDriftPerSecond;
    if (sample < m_rate) variance += (m_rate - sample) / m_rate * kRecoveryVariance;
    variance += m_variance;

    const float gain = variance / (kPacketNoise / static_cast<float>(packets) + variance);
    m_rate += (sample - m_rate) * gain;
    m_variance = (1 - gain) * variance;
  }

  float rate() const { return m_rate; }

 private:
  static constexpr float kDriftPerSecond = 0.00002f;
  static constexpr float kRecoveryVariance = 0.05f;
  static constexpr float kPacketNoise = 0.01f;

  float m_rate = 0;
  float m_variance = 1;
};

}  // namespace koviv2
