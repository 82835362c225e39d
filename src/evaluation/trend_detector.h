#pragma once

#include <cstdint>

#include <lumo/evaluator_metrics.h>

#include "foundations/log_prefix.h"

namespace lumo {

/// Tells whether a series rises: by how many of its steps go up, and by how much of its movement
/// is net gain.
class CTrendDetector : public kovi::CLogPrefix {
 public:
  /// Begins a new series. Its first sample is then pushed like the others.
  void Start(double firstSample);

  void Push(double sample);
  BandwidthTrend getTrend() const;

 private:
  uint32_t m_sampleCount = 0;
  uint32_t m_rises = 0;
  double m_first = 0;
  double m_previous = 0;
  double m_variation = 0;  ///< The sum of the steps' sizes.
};

}  // namespace lumo
