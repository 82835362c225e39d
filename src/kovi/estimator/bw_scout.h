#pragma once

#include <cstdint>
#include <optional>

#include "kovi/estimator/delay_estimator.h"
#include "kovi/estimator/estimate_cap.h"
#include "kovi/estimator/estimator_config.h"
#include "kovi/estimator/offset_tracker.h"
#include "kovi/estimator/rate_accumulator.h"
#include "kovi/estimator/rate_window.h"

namespace bwe {

/// The delay-based estimator. It keeps a virtual queue of the bits sent, drained at the estimated
/// rate, and so expects a delay for each packet. A packet that comes sooner raises the estimate,
/// and one that comes later lowers it. It allocates only when it is made.
class BwScout final : public Estimator {
 public:
  /// Of the last packet that came in order.
  struct Delays {
    double queueMs = 0;
    double excessMs = 0;
    double offsetMs = 0;
  };

  struct Statistics {
    uint32_t baseDelayShifts = 0;
    Estimates estimates;
  };

  explicit BwScout(const EstimatorConfig& config);

  void onPacketSent(uint32_t size, uint64_t sendNs) { m_sendWindow.add(sendNs, size); }

  void onPacketFeedback(uint32_t bytes, uint64_t sendNs, uint64_t receiveNs,
                        int64_t lastOneWayNs) override;
  void onBytesSent(uint32_t bytes) override;
  double getEstimate(uint64_t nowNs) const override;
  Estimates getEstimates(uint64_t nowNs) const override;
  double getQueueDelay() const override { return getDelays().queueMs; }
  double getExcessDelay() const override { return getDelays().excessMs; }
  double getReceiveRate(uint64_t nowNs) const override;
  double getOffset() const override { return getDelays().offsetMs; }
  uint32_t getPendingBytes() const override;
  uint32_t setEstimate(uint32_t kbps) override;

  /// In kbit/s; the time is on the sender's clock.
  uint32_t getSendRate(uint64_t nowNs, int64_t windowNs) const {
    return m_sendWindow.getRate(nowNs, windowNs);
  }

  Delays getDelays() const;

  Statistics getEstimatesForStatistics(uint64_t nowNs) const {
    return {m_offsets.shiftCount(), getEstimates(nowNs)};
  }

 private:
  /// What one packet tells about the path.
  struct Observation {
    double bits = 0;
    uint64_t sendNs = 0;
    double queueDelayMs = 0;
    double expectedMs = 0;  ///< The delay of the virtual queue at the estimated rate.
    double excessMs = 0;
    double queueRateKbps = 0;     ///< The rate that would explain the delay.
    bool newestIsSevere = false;  ///< Whether the stream's newest packet met a severe delay.
  };

  /// Where a packet left things.
  struct Aftermath {
    bool wasEarly = false;
    double queueDelayMs = 0;
    double virtualQueueBits = 0;
    double estimateKbps = 0;
  };

  /// A step of the estimate: the share `gain` of the way to the target.
  struct Move {
    double targetKbps = 0;
    double gain = 0;
  };

  // The steps that every packet takes are defined inline, which saves a tenth of the time.
  void record(uint32_t bytes, uint64_t sendNs, uint64_t receiveNs, uint32_t estimateKbps);
  Observation observe(uint32_t bytes, uint64_t sendNs, int64_t lastOneWayNs, uint32_t estimateKbps);
  int64_t offsetNs(double estimateKbps) const;
  int64_t queueDelayNs(int64_t offsetNs) const;
  bool trackCongestion(const Observation& packet, uint32_t bytes);

  void updateEstimate(const Observation& packet);
  void reduceEstimate(const Observation& packet, bool congested);
  void reactToCongestion(const Observation& packet, Move& move);
  bool isDraining(double referenceKbps, double excessMs) const;
  double leastGain() const;
  double streakFactor() const;
  void apply(const Move& move);

  void updateHysteresis(const Observation& packet);
  void updateQueueFlag(double delayMs);
  void settleFlags(double excessMs);
  bool isExcessGone(double excessMs) const;
  double backoff() const;
  std::optional<int64_t> silenceNs(uint64_t nowNs) const;
  double fading(uint64_t nowNs) const;

  EstimatorConfig m_config;

  bool m_started = false;
  uint64_t m_lastSendNs = 0;
  uint64_t m_lastReceiveNs = 0;
  double m_virtualQueueBits = 0;
  double m_estimateKbps = 0;
  double m_capKbps;
  uint32_t m_largeExcessCount = 0;

  // While either is set, the published estimate backs off.
  bool m_delayExcessFlag = false;
  bool m_queueFlag = false;

  // The delays cost several divisions, and are worked out only when asked for, or before a
  // reordered packet disturbs the base delay.
  Aftermath m_last;
  std::optional<Delays> m_frozenDelays = Delays{};

  /// What has arrived since the delay rose, and the excess with which that began.
  RateAccumulator m_congestion;
  double m_startExcessMs = 0;

  EstimateCap m_cap;
  OffsetTracker m_offsets;
  koviv2::RateWindow m_sendWindow;
  koviv2::RateWindow m_receiveWindow;
  RateAccumulator m_packetRate;
};

}  // namespace bwe
