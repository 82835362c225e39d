#pragma once

#include <cstddef>
#include <cstdint>

#include "foundations/ring_buffer.h"

namespace lumo {

/// A least-squares line through the last few delays.
class CDelayRegression {
 public:
  struct Sample {
    int32_t timeMs = 0;  ///< May wrap.
    float delayMs = 0;
  };

  struct Line {
    double slope = 0;
    bool significant = false;  ///< By an F-test at the 5 % level.
  };

  /// When it is full, the older half of the samples makes room.
  void Add(Sample sample);

  void Clear() { m_samples.clear(); }
  const koviv2::RingBuffer<Sample>& Samples() const { return m_samples; }

  /// Flat for fewer than three samples, and for samples that are all of one time.
  Line Fit() const;

 private:
  static constexpr size_t kMostSamples = 22;

  koviv2::RingBuffer<Sample> m_samples{kMostSamples};
};

}  // namespace lumo
