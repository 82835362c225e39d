#pragma once

#include <cstdint>

#include <lumo/network_metric.h>

#include "foundations/log_prefix.h"
#include "foundations/tick_timer.h"
#include "measurement/delay_regression.h"

namespace lumo {

/// Declares congestion when the queuing delay grows significantly, and then follows the downgrade
/// until the queue has drained.
class CNetworkBufferBloatMonitor final : public kovi::CLogPrefix {
 public:
  enum class State : uint32_t {
    Normal = 0,
    Congested = 1,
    DowngradeStarted = 2,
    Draining = 3,
  };

  void Update(uint32_t nowMs, const NetworkMonitorReport& report);

  /// The owner has acted. While congested, that is taken for the downgrade that was asked for.
  void Reset();

  State GetState() const { return m_state; }

  /// How far the delay must be above its minimum to be congestion.
  void SetDelayThreshold(uint32_t thresholdMs) { m_delayThresholdMs = thresholdMs; }

 private:
  static constexpr uint32_t kDefaultDelayThresholdMs = 100;
  static constexpr uint32_t kHighestMinDelayMs = 500;

  class Notes;

  uint32_t UnwrapDelay(uint32_t rttMs, uint32_t qdelayMs);
  void AwaitDrain(uint32_t nowMs, uint32_t delayMs, Notes& notes);
  void FollowDrain(uint32_t nowMs, uint32_t delayMs, Notes& notes);
  bool IsQueueGrowing(uint32_t sampleTimeMs, uint32_t delayMs);
  void DeclareCongestion(uint32_t nowMs, Notes& notes);

  State m_state = State::Normal;
  tick_timer m_timer;
  uint32_t m_slowDrainCount = 0;
  uint32_t m_delayThresholdMs = kDefaultDelayThresholdMs;
  uint32_t m_minDelayMs = kHighestMinDelayMs;

  /// The delay at which congestion was found; while draining, the lowest one since.
  uint32_t m_congestionDelayMs = 0;

  /// The round-trip time without the queue, in 0.1 ms.
  int64_t m_baseTenths = 0;

  CDelayRegression m_regression;
};

}  // namespace lumo
