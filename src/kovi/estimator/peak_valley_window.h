#pragma once

#include <cstddef>
#include <cstdint>

#include "foundations/ring_buffer.h"
#include "kovi/estimator/estimator_config.h"

namespace bwe {

struct ExtremumRecord {
  bool isPeak = false;
  int64_t excessNs = 0;   ///< Above the valley margin.
  uint32_t runCount = 0;  ///< The packets since the extremum before it.

  bool isLowValley() const { return !isPeak && excessNs == 0; }
};

/// Tells a longer path from a queue by the turning points of the delay: after a change of route the
/// valleys jump to a new level and stay there, and the delay wavers as often as before.
class PeakValleyWindow {
 public:
  explicit PeakValleyWindow(const EstimatorConfig& config);

  /// True when the valleys have stopped coming back to where they were. Most packets make no
  /// turning point, and take only the inline part.
  bool update(int64_t delayNs) {
    shiftIn(delayNs);
    const bool isPeak = atPeak();
    if (m_runCount < 2 || !(isPeak || atValley())) return false;
    return recordTurn(isPeak);
  }

  /// Once `update` has answered true: the level that the delay has stepped up to, or 0 when it does
  /// not look like a step. The window starts over.
  int64_t statistics();

 private:
  /// The newer valleys that lie at one level.
  struct Plateau {
    size_t start = 0;
    int64_t levelNs = 0;
    uint64_t runCount = 0;
  };

  size_t half() const { return m_extrema.capacity() / 2; }
  bool atPeak() const { return m_olderNs < m_middleNs && m_middleNs > m_newestNs; }
  bool atValley() const { return m_olderNs > m_middleNs && m_middleNs < m_newestNs; }

  void shiftIn(int64_t delayNs) {
    if (delayNs == m_newestNs) {
      m_olderNs = m_middleNs;
    } else {
      if (m_runCount > 1 && (atPeak() || atValley())) m_runCount = 1;
      m_olderNs = m_middleNs;
      m_middleNs = m_newestNs;
      m_newestNs = delayNs;
    }
    ++m_runCount;
  }

  bool recordTurn(bool isPeak);
  void record(const ExtremumRecord& extremum);

  Plateau findPlateau() const;
  bool isFlat(const Plateau& plateau) const;
  bool roseQuickly(const Plateau& plateau) const;
  bool waversAsBefore(const Plateau& plateau) const;

  int64_t m_valleyMarginNs;
  int64_t m_levelShiftNs;
  uint32_t m_runFactor;

  // The last three delays that differed.
  int64_t m_olderNs = 0;
  int64_t m_middleNs = 0;
  int64_t m_newestNs = 0;
  uint32_t m_runCount = 0;

  koviv2::RingBuffer<ExtremumRecord> m_extrema;
  uint32_t m_lowValleys = 0;
  uint32_t m_newerLowValleys = 0;
};

}  // namespace bwe
