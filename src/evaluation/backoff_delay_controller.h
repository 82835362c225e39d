#pragma once

#include <cstdint>

#include <lumo/bandwidth_state.h>
#include <lumo/evaluator_params.h>
#include <lumo/network_metric.h>

namespace lumo {

/// Lowers the bandwidth that is reported, though not the evaluator's own, while the delay is high
/// or feedback is missing.
class CBackoffDelayController {
 public:
  /// The bandwidth to report, which is at most `bandwidth`. Marks the state while it is less.
  /// `report` is null when no feedback has come for `silenceSec`.
  uint32_t Update(float silenceSec, const NetworkMonitorReport* report, uint32_t bandwidth,
                  uint32_t minBandwidth, BandwidthState& state);

  /// Only the backoff mode acts without feedback.
  bool ActsOnSilence() const { return m_params.enabled && !IsLinear(); }

  /// The last report that the backoff mode saw.
  const NetworkMonitorReport& LastReport() const { return m_lastReport; }

  const DelayControlParams& Params() const { return m_params; }
  void SetParams(const DelayControlParams& params) { m_params = params; }

 private:
  /// The lower level of a delay: it follows the delay down at once, and creeps up after it.
  struct BaseDelay {
    float levelSec = 0.5f;
    bool moved = false;  ///< The delay has fallen below it since the first report.

    float ExcessSec(uint32_t delayMs) const;
  };

  bool IsLinear() const { return m_params.mode == 0; }
  uint32_t LinearRate(const NetworkMonitorReport& report, uint32_t bandwidth) const;
  uint32_t BackoffRate(float silenceSec, uint32_t bandwidth) const;
  void TrackDelays(const NetworkMonitorReport& report);
  void TrackRate(uint32_t currentMs, uint32_t lastMs, BaseDelay& base) const;

  DelayControlParams m_params;
  NetworkMonitorReport m_lastReport;
  BaseDelay m_baseRtt;
  BaseDelay m_baseQdelay;
};

}  // namespace lumo
