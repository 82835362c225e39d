#pragma once

#include <cstdint>
#include <vector>

#include "foundations/log_prefix.h"

namespace rtx {

/// Predicts a value from the least-squares line through its last samples, outliers left aside.
class CKoviLSMTrendEstimator final : public kovi::CLogPrefix {
 public:
  /// Samples and estimates are held within these limits.
  CKoviLSMTrendEstimator(uint32_t lowest, uint32_t highest);

  void Update(uint32_t value, uint32_t nowMs);

  /// Worked out afresh every two seconds at most. The newest sample, while there are too few.
  uint32_t CalculateEstimated(uint32_t nowMs);

 private:
  static constexpr uint32_t kInitialEstimate = 50;

  struct Sample {
    uint32_t timeMs;
    uint32_t value;
  };

  void CalculateSlopeAndBase();

  /// The mean over the samples of what `measure` makes of each.
  template <typename Measure>
  double Mean(Measure measure) const;

  uint32_t m_lowest;
  uint32_t m_highest;
  std::vector<Sample> m_samples;  ///< Oldest first.
  uint32_t m_calculatedMs = 0;    ///< 0 for never.
  float m_slope = 0;              ///< Per ms.
  float m_base = 0;               ///< The line's value at the time of the oldest sample.
  uint32_t m_estimatedValue = kInitialEstimate;
};

}  // namespace rtx
