/*
 * Collects the range, total movement and reversals of the bandwidth between two reads. Each
 * recorded value is compared with the one before it, and a read hands out the counts and starts a
 * new period from the last recorded value.
 */
#include "evaluation/bandwidth_change_stats.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace lumo {

void CBandwidthChangeStats::RecordBandwidthChange(uint32_t bandwidth, bool jump) {
  if (!m_enabled) return;
  const std::lock_guard lock(m_mutex);
  if (jump && bandwidth != m_lastBandwidth) {
    // The jump count is carried over the restart, which clears the other counts.
    const uint32_t jumpCount = m_metrics.jumpCount + 1;
    RestartAt(bandwidth);
    m_metrics.jumpCount = jumpCount;
    m_lastDirection = Direction::None;
  } else {
    RecordStep(bandwidth);
  }
  m_lastBandwidth = bandwidth;
}

BandwidthMetrics CBandwidthChangeStats::GetAndReset() {
  const std::lock_guard lock(m_mutex);
  BandwidthMetrics metrics = m_metrics;
  if (!m_enabled) return metrics;

  // A default object shows which values mean that nothing was recorded.
  constexpr BandwidthMetrics kUnset;
  const uint32_t current = m_currentBandwidth;
  if (metrics.minBandwidth == kUnset.minBandwidth) metrics.minBandwidth = current;
  if (metrics.maxBandwidth == kUnset.maxBandwidth) metrics.maxBandwidth = current;
  RestartAt(m_lastBandwidth);
  return metrics;
}

void CBandwidthChangeStats::RecordStep(uint32_t bandwidth) {
  m_metrics.minBandwidth = std::min(m_metrics.minBandwidth, bandwidth);
  m_metrics.maxBandwidth = std::max(m_metrics.maxBandwidth, bandwidth);
  if (bandwidth == m_lastBandwidth) return;

  const Direction direction = bandwidth > m_lastBandwidth ? Direction::Up : Direction::Down;
  if (direction == Direction::Up) {
    m_metrics.totalIncrease = SaturatingAdd(m_metrics.totalIncrease, bandwidth - m_lastBandwidth);
  } else {
    m_metrics.totalDecrease = SaturatingAdd(m_metrics.totalDecrease, m_lastBandwidth - bandwidth);
  }
  ++m_metrics.changeCount;
  // From 100, the steps to 150 and then 120 add 50 to the increase and 30 to the decrease, and
  // make two changes and one reversal.
  if (m_lastDirection != Direction::None && m_lastDirection != direction) ++m_metrics.reversalCount;
  m_lastDirection = direction;
}

// The last direction is left alone, so the first step after a read can still count as a reversal.
void CBandwidthChangeStats::RestartAt(uint32_t bandwidth) {
  m_metrics = {.minBandwidth = bandwidth, .maxBandwidth = bandwidth};
}

}  // namespace lumo
