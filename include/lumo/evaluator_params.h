#pragma once

// What configures a bandwidth evaluator. The manager, the controllers and the controls of a call
// pass these records on unchanged.

#include <cstdint>

namespace lumo {

/// The options of IBandwidthEvaluator::SetOption, each with the type of its value and its default.
/// A ratio is a float strictly between 0 and 1.
enum EvaluatorOption : int32_t {
  /// float, 0.2: the greater, the wider the zone of small steps around the congestion level.
  OPT_CONGESTION_SECTION = 0,
  /// Ratio, 0.75: how readily the congestion level rises, and how slowly it falls.
  OPT_CONGESTION_LEVEL_RATIO = 1,
  /// Ratio, 0.01: the smallest increase. SetConfig restores the default.
  OPT_MIN_INC_STEP = 2,
  /// Ratio, 0.15 on UDP and 0.1 on TCP: the largest increase. SetConfig restores the default.
  OPT_MAX_INC_STEP = 3,
  /// Ratio, 0.95: a downgrade aims at no more than this much of the bandwidth,
  OPT_MIN_DEC_STEP = 4,
  /// Ratio, none: and on UDP at no less than this much. It also sets OPT_SNAPSHOT_SIZE, to the
  /// number of such steps from the maximum bandwidth down to the minimum.
  OPT_MAX_DEC_STEP = 5,
  /// uint32_t, 12: limits the downgrades that are tried while a lossy link is suspected.
  OPT_SNAPSHOT_SIZE = 6,
  /// uint32_t, 5000: the bandwidth counts as stable once it has been steady for this many ms,
  OPT_STABLE_DURATION = 7,
  /// float, 15360: and as steady while its standard deviation is at most this many bits per second.
  OPT_STABLE_DEVIATION = 8,
  /// uint32_t, 3, or 1 under "basic-hybrid" and "loss-based": the shifts in which a UDP downgrade
  /// reaches its target. Without effect under "defer-downgrade"; a change of policy restores it.
  OPT_MAX_SHIFT_LEVEL = 9,
  /// uint32_t, 600: how many ms an evaluation waits for monitors that have not reported.
  OPT_MAX_ADJUST_INTERVAL = 10,
  /// uint8_t, 1: whether to look out for loss that downgrades do not cure,
  OPT_INHERENT_LOSS_DETECT = 11,
  /// uint8_t, 1: and whether to take those downgrades back.
  OPT_BANDWIDTH_ROLLBACK = 12,
};

/// In bytes per second. A field that is 0 leaves its value as it is.
struct BandwidthEvaluatorConfig {
  uint32_t initBandwidth = 0;  ///< Replaces the current bandwidth.
  uint32_t minBandwidth = 0;   ///< 15360 at first.
  uint32_t maxBandwidth = 0;   ///< 460800 at first. It prevails over a higher minimum.
};
static_assert(sizeof(BandwidthEvaluatorConfig) == 12);

/// The values of OPT_INHERENT_LOSS_DETECT and OPT_BANDWIDTH_ROLLBACK.
struct InherentLossDetectParams {
  uint8_t enableInherentLossDetect = 1;
  uint8_t enableBandwidthRollback = 1;

  bool operator==(const InherentLossDetectParams&) const = default;
};
static_assert(sizeof(InherentLossDetectParams) == 2);

/// Makes the evaluator trust the receive rate more. The shadings apply while any switch is on.
struct RobustRollbackParams {
  /// A rollback after a probe stops at the receive rate, and waits for the grace period.
  uint8_t rollbackToRecvRate = 0;
  /// A bandwidth that is held rises to the receive rate.
  uint8_t holdFollowsRecvRate = 0;
  /// Degradation stops a probe only after the grace period.
  uint8_t probeGracePeriod = 0;
  /// A UDP downgrade aims at the receive rate itself.
  uint8_t udpEstimateIsRecvRate = 0;
  /// The sinks are told no less than the receive rate.
  uint8_t reportAtLeastRecvRate = 0;
  /// Counted from the start of a probe.
  uint32_t gracePeriodMs = 250;
  /// The share of the bandwidth that is kept from the sinks,
  double reportedShading = 0;
  /// and the share that is kept instead while the backoff delay controller acts.
  double delayShading = 0.1;
};
static_assert(sizeof(RobustRollbackParams) == 32);

/// How the sender probes with padding.
struct ProbingControlParams {
  /// On UDP: raise the bandwidth in large steps, and only during a probe.
  uint8_t fastProbingEnabled = 0;
  /// A rising delay does not stop a fast probe.
  uint8_t isFastProbingIgnoreRttInc = 1;
  /// A probe that fails at a low bandwidth is retried soon.
  uint8_t isAdjustProbingIntervalEnabled = 0;
  uint8_t spare = 0;
  /// A bandwidth below this many bytes per second is low.
  uint32_t lowBandwidthThreshold = 64000;
  /// After this many early retries,
  uint32_t lowBandwidthProbeLimit = 3;
  /// there are no more for this long.
  uint32_t lowBandwidthWindowSec = 300;
};
static_assert(sizeof(ProbingControlParams) == 16);

/// How the reported bandwidth backs off when the delay grows or feedback stops. Times are in
/// seconds.
struct DelayControlParams {
  /// 0, linear: the receive rate, less `slope` for the round-trip time above `threshold`. Any other
  /// value, backoff: a factor that falls with the delay above its base level, or with silence.
  uint8_t mode = 0;
  uint8_t spare = 0;
  /// Backoff: the queuing delay must have grown as well as the round-trip time.
  uint8_t useQdelay = 0;
  /// Backoff: the factor falls no lower.
  float minFactor = 0.8f;
  /// Backoff: the base level of a delay rises no higher.
  float baseCap = 2.0f;
  /// Backoff: the excess at which the factor would reach 0.
  float backoffSpan = 5.0f;
  /// Backoff: the silence that is tolerated.
  float silenceOffset = 0.5f;
  uint8_t enabled = 0;
  /// The delay that is tolerated.
  float threshold = 0.5f;
  /// Linear: bytes per second for each ms.
  float slope = 2.0f;
};
static_assert(sizeof(DelayControlParams) == 32);

}  // namespace lumo
