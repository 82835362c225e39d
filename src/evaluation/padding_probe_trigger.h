#pragma once

#include <cstdint>

#include <lumo/bandwidth_state.h>
#include <lumo/evaluator_params.h>

#include "foundations/log_prefix.h"
#include "foundations/tick_timer.h"

namespace lumo {

/// Decides when the sender probes for more bandwidth with padding: once the bandwidth has been
/// steady for a while, and after a growing pause when probes keep running into congestion.
class CPaddingProbeTrigger : public kovi::CLogPrefix {
 public:
  explicit CPaddingProbeTrigger(uint32_t bandwidth) : m_lastBandwidth(bandwidth) {}

  /// Starts or stops a probe at an upgrade. True when it did either.
  bool AdjustPacingWhenUp(uint32_t nowMs, BandwidthState state, bool allowed);

  /// Spaces the large steps of a probe. A true answer counts as a step taken.
  bool IsTimeToAdjust(uint32_t nowMs, bool isUdp, float gain, uint32_t congestLevel);

  /// Stops a running probe, and sets the pause before the next.
  void ResetPacingParams(uint32_t nowMs, bool lowBandwidth);

  // What each evaluation came to.
  void TrackBandwidth(uint32_t nowMs, uint32_t bandwidth);
  void TrackLoss(uint32_t nowMs, float lossRate);

  /// The loss that the probe which has just started is measured against.
  void SetProbeStartLoss(float lossRate);

  bool IsProbing() const { return m_probing; }

  // Both are UINT32_MAX until there has been such an event.
  uint32_t MsSinceProbeStart(uint32_t nowMs) const { return m_probeStart.elapsed_mills(nowMs); }
  uint32_t MsSinceBandwidthChange(uint32_t nowMs) const {
    return m_bandwidthChange.elapsed_mills(nowMs);
  }

  bool IsPacingRequested() const { return m_pacingRequested; }
  void SetPacingRequested(bool requested) { m_pacingRequested = requested; }

  const ProbingControlParams& Params() const { return m_params; }
  void SetParams(const ProbingControlParams& params) { m_params = params; }

 private:
  enum class StopReason { None, Degradation, ReachedMax };

  static constexpr uint32_t kShortestIntervalMs = 10'000;

  bool StartIfDue(uint32_t nowMs);
  void BackOff(uint32_t nowMs, bool lowBandwidth);
  bool TakeLowBandwidthRetry(uint32_t nowMs, bool lowBandwidth);
  void StopAtMax(uint32_t nowMs, const char* caller);
  void Stop(uint32_t nowMs, StopReason reason, const char* caller);

  ProbingControlParams m_params;
  bool m_pacingRequested = false;
  uint32_t m_lastBandwidth;
  tick_timer m_bandwidthChange;

  // The latest probe.
  bool m_probing = false;
  tick_timer m_probeStart;
  tick_timer m_lastUpStep;
  tick_timer m_lossIncrease;
  float m_probeStartLoss = 0;
  float m_highestLoss = 0;

  // The pause before the next.
  StopReason m_stopReason = StopReason::None;
  tick_timer m_stopTime;
  uint32_t m_intervalMs = kShortestIntervalMs;
  uint32_t m_lowBandwidthCount = 0;
  tick_timer m_lowBandwidthWindow;
};

}  // namespace lumo
