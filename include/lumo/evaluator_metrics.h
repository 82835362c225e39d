#pragma once

// What a bandwidth evaluator tells about its work.

#include <cstdint>
#include <vector>

namespace lumo {

/// How the reported bandwidth has moved since these were last read, or since the last jump: a
/// change by configuration. The unit of the first four fields is that of the query.
struct BandwidthMetrics {
  uint32_t minBandwidth = UINT32_MAX;
  uint32_t maxBandwidth = 0;
  uint32_t totalDecrease = 0;
  uint32_t totalIncrease = 0;
  uint32_t changeCount = 0;
  uint32_t reversalCount = 0;  ///< Changes against the direction of the one before.
  uint32_t jumpCount = 0;
};
static_assert(sizeof(BandwidthMetrics) == 28);

/// The step that the latest upgrade worked out.
struct LastAdjustmentInfo {
  uint32_t reserved[3] = {};   ///< Always 0.
  float gain = 0;              ///< As a share of the bandwidth, before damping.
  uint32_t dampingFactor = 1;  ///< What the gain was divided by.
};
static_assert(sizeof(LastAdjustmentInfo) == 20);

/// The distribution of one quantity.
struct StatisticsSummary {
  /// The minimum, estimates of the 5 %, 10 %, ... 95 % quantiles, and the maximum. Until there are
  /// 21 samples, the samples themselves in ascending order.
  std::vector<double> quantiles;
  double mean = 0;
  double standardDeviation = 0;
  double relativeDeviation = 0;  ///< The standard deviation over the mean; 0 when the mean is 0.
};

/// Which way the bandwidth has gone since the network metrics were reset.
enum class BandwidthTrend : int32_t {
  Rising = 0,
  NotRising = 1,
  TooFewSamples = 3,
};

/// One passage of the bandwidth from a change to a steady level.
struct ConvergenceRecord {
  BandwidthTrend trend = BandwidthTrend::Rising;
  uint32_t durationMs = 0;
  double startBandwidth = 0;    ///< Bits per second.
  double currentBandwidth = 0;  ///< Bits per second.
  double smoothness = 0;        ///< How far the bandwidth moved in one round trip, on average.
};
static_assert(sizeof(ConvergenceRecord) == 32);

/// The quality of a connection over all its evaluations.
struct AggregateNetworkMetricStats {
  StatisticsSummary bandwidth;  ///< Bits per second.
  StatisticsSummary recvRate;   ///< Bits per second.
  StatisticsSummary sendRate;   ///< Bits per second.
  StatisticsSummary lossRatio;  ///< 0 to 1.
  StatisticsSummary rtt;        ///< In ms.
  StatisticsSummary qdelay;     ///< In ms.
  /// The share of the time in which the bandwidth was stable.
  float stabilityRatio = 0;
  /// The median bandwidth over the emulator's. Written only when an emulator bandwidth is set.
  float emulatorRatio = 0;
  /// A query appends to these.
  std::vector<ConvergenceRecord> aggressiveSmoothness;
};

}  // namespace lumo
