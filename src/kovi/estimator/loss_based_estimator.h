#pragma once

#include <cstdint>
#include <optional>

#include <kovi/bandwidth_estimator.h>

#include "foundations/ring_buffer.h"
#include "kovi/estimator/backoff_history.h"
#include "kovi/estimator/loss_event_rate_kalman.h"
#include "kovi/estimator/loss_event_window.h"
#include "kovi/estimator/tfrc_equation.h"
#include "kovi/estimator/throughput_tracker.h"

namespace koviv2 {

struct LossSample {
  uint32_t packets = 0;  ///< Received and lost.
  uint32_t events = 0;
};

/// Bounds the bandwidth by what TCP would get at the same rate of loss events, but never by much
/// less than has lately been arriving. The more often it had to back off, the slower it climbs.
class LossBasedEstimator {
 public:
  explicit LossBasedEstimator(const BandwidthEstimatorSettings& settings);

  /// For each packet processed: how many were lost just before it, or -1 for one that comes late.
  void onPacketsLost(uint64_t receiveNs, int32_t lost) { m_lossEvents.add(receiveNs, lost); }

  /// Answers the new estimate. `rtt` is in 0.1 ms.
  uint32_t update(uint64_t nowUs, uint32_t rtt, uint32_t sendKbps, uint32_t receiveKbps,
                  uint32_t delayBasedKbps);

  /// Whether this estimate is the one in force. Its back-offs are forgiven once it has not been for
  /// a while.
  void trackLimiting(uint64_t nowUs, bool limiting);

  /// 0 before the first update.
  uint32_t estimateKbps() const { return m_finalKbps; }

  // As of the last update.
  double lossEventRate() const { return m_kalman.rate(); }
  uint32_t receiveRateFloorKbps() const;
  uint32_t backoffCount() const { return m_backoffCount; }

  const LossEventWindow& lossEvents() const { return m_lossEvents; }

 private:
  void sampleLossEvents(uint64_t nowUs, const LossEventCount& count);
  double averageLossEventRate() const;
  void trackPeakReceiveRate(uint64_t nowUs, uint32_t receiveKbps);
  uint32_t limitStep(uint64_t nowUs, uint32_t wantedKbps);
  void updateGrace(uint32_t estimateKbps, uint64_t nowUs, uint32_t sendKbps);

  BandwidthEstimatorSettings m_settings;

  LossEventWindow m_lossEvents;
  RingBuffer<LossSample> m_samples;
  std::optional<uint64_t> m_lastSampleUs;
  LossEventRateKalman m_kalman;
  TfrcEquation m_tfrc;
  ThroughputTracker m_throughput;
  uint32_t m_finalKbps = 0;

  uint32_t m_peakReceiveKbps = 0;
  uint64_t m_peakTimeUs = 0;

  uint32_t m_steppedKbps = 0;
  uint32_t m_increaseSteps = 0;
  uint64_t m_lastStepUs = 0;

  /// Drops that follow each other before the sender has slowed down are one back-off. This is set
  /// for as long as that grace lasts.
  std::optional<uint64_t> m_graceStartUs;
  uint32_t m_previousKbps = 0;

  BackoffHistory m_backoffs;
  uint32_t m_backoffCount = 0;
  std::optional<uint64_t> m_unusedSinceUs;
};

}  // namespace koviv2
