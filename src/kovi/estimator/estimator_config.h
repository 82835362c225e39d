#pragma once

#include <cstdint>

namespace bwe {

/// The tuning of the delay-based estimator.
struct EstimatorConfig {
  // The base delay.

  /// The least rate at which a packet is taken to have been put on the wire.
  uint32_t minTransmitRateKbps = 200;
  /// The smallest delay is remembered for one to two slots of this length.
  int64_t offsetSlotNs = 30'000'000'000;
  /// Both are taken off the base delay.
  uint64_t clockSkewMarginNs = 0;
  uint64_t offsetMarginNs = 250'000;

  // Steps of the base delay.

  /// A valley above this has not come back to the base delay.
  int64_t valleyMarginNs = 250'000;
  /// The peaks and valleys that a step is judged on.
  uint32_t extremumWindow = 100;
  /// The smallest step, and how close to the new level its valleys must lie.
  int64_t levelShiftNs = 5'000'000;
  /// The most packets for each valley on the way up; a slower rise is a queue.
  uint32_t runFactor = 35;

  // The estimate.

  /// The yardstick of the virtual queue.
  uint32_t packetSizeBytes = 1350;
  double minEstimateKbps = 150;
  double maxEstimateKbps = 150'000;
  /// Half of this much congestion yields a rate sample.
  double accumulatorSpanMs = 500;
  /// A rate sample caps the estimate for this long, and is young for half of it.
  int64_t rateSampleLifeNs = 30'000'000'000;
  /// A moderate delay that has lasted longer is no longer taken for our own doing.
  int64_t congestionSpanNs = 5'000'000'000;
  /// Over-delay that lasts this long is congestion.
  int64_t minCongestionSpanNs = 40'000'000;
  /// The share that the published estimate gives up to drain a queue.
  double backoffFactor = 0.2;
  /// Congestion that the current send rate drains within this many ms is left alone.
  double drainRatioLimit = 3000;
  /// An excess delay that always lowers the estimate; a quarter of it ends the back-off for it.
  double excessLimitMs = 50;
  /// A queuing delay above this is over-delay, and an excess above it starts a back-off; half of it
  /// ends the back-off for a long queue.
  double queueDelayLimitMs = 100;
  /// With a young rate sample, an excess up to this starts no back-off.
  double excessStopMs = 200;
  /// A queuing delay that is congestion at once; half of it starts the back-off for a long queue.
  double severeDelayMs = 500;
  /// A virtual queue that promises more delay than this is shrunk when the delay does not come.
  double expectedDelayFloorMs = 25;
  /// The furthest above the estimate that an increase aims.
  double maxIncreaseKbps = 2500;
  uint32_t startRateKbps = 300;
  /// Four of these make a large excess.
  double excessUnitMs = 0.25;

  // A gain is the share of the way to its target that the estimate goes for one packet.

  double maxGain = 0.03;
  double delayGain = 0.0015;
  double congestionGain = 0.1;
  double excessWeight = 0.25;
};

}  // namespace bwe
