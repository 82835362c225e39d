#pragma once

#include <cstdint>

namespace kovi {

/// Steers the sending rate so that no more is in flight than the empty path holds. Rates are in
/// bits per second, and round-trip times in 0.1 ms.
class DelayAdjustmentState {
 public:
  /// What the path carries, and its round trip when it is empty.
  void SetPath(uint32_t filterBps, uint32_t minRtt);
  void SetBounds(uint32_t lowerBps, uint32_t upperBps);

  /// Goes on from this rate, or from the upper bound for 0.
  void Reset(uint32_t rateBps);

  /// Answers the rate at which to send.
  uint32_t Update(uint32_t receiveBps, float loss, uint32_t rtt);

 private:
  uint32_t m_filterBps = 0;
  uint32_t m_minRtt = 0;
  uint32_t m_upperBps = 5'000'000;
  uint32_t m_lowerBps = 16'000;
  float m_targetBps = 0;
  uint32_t m_outputBps = 0;  ///< The target, less what drains the queue.
  float m_lossEstimate = 0;
};

}  // namespace kovi
