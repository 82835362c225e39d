#pragma once

#include <cstdint>

#include "foundations/log_prefix.h"
#include "measurement/trend.h"

namespace lumo {

/// Follows a stream with a fast, a medium and a slow moving average. The order in which they
/// stand gives its direction.
class MATrend : public ITrend {
 protected:
  void Follow(int32_t value);
  float MiddleAverage() const;

  /// The run of samples with the averages in rising order or, when negative, in falling order.
  int64_t m_referContinues = 0;

 private:
  bool m_initialised = false;
  float m_fast = 0;
  float m_medium = 0;
  float m_slow = 0;
};

/// Reads a trend from how long a stream has kept its direction, and from how long it has stayed
/// above or below the bounds of its envelope.
class CTripleMATrend final : public MATrend, public kovi::CLogPrefix {
 public:
  void Reset() override;
  void AddSample(uint32_t nowMs, int32_t value) override;
  Trend GetLastTrend() const override { return m_lastTrend; }

  /// The envelope is not owned; null is ignored. Until there is one, the bounds lie just around
  /// the averages.
  void SetEnvelope(const IMAEnvelope* envelope);

  /// Congestion that comes back soon after a reset is then found with fewer samples.
  void EnableAdaptiveCount() { m_adaptiveCount = true; }

  /// A long stay anywhere above the lower bound then counts as stuck high.
  void EnableStuckMedium() { m_stuckMedium = true; }

 private:
  static constexpr int32_t kDefaultTrendCount = 5;
  static constexpr uint32_t kRestoreMsPerCount = 500;

  struct Bounds {
    int32_t lower;
    int32_t upper;
  };

  Bounds GetBounds() const;
  int32_t FullIncCount() const;
  void CountZones(Bounds bounds);
  Trend GetTrend(Bounds bounds) const;
  Trend RisingTrend(Bounds bounds, int64_t incCount) const;
  Trend FallingTrend(Bounds bounds, int64_t decCount) const;
  void RestoreIncCount(uint32_t nowMs);
  void ReduceIncCount();

  const IMAEnvelope* m_envelope = nullptr;
  bool m_adaptiveCount = false;
  bool m_stuckMedium = false;

  int32_t m_inst = 0;  ///< The last sample.
  int64_t m_stuckHighCount = 0;
  int64_t m_stuckMediumCount = 0;
  int64_t m_stuckLowCount = 0;
  Trend m_lastTrend = Trend::None;

  // The adaptive count, and the series of congestions that has lowered it.
  int32_t m_currentIncCount = kDefaultTrendCount;
  int32_t m_reductionCount = 0;
  uint32_t m_reductionStartMs = 0;
  uint32_t m_restoreWindowMs = kDefaultTrendCount * kRestoreMsPerCount;
};

}  // namespace lumo
