/*
 * Checks the figures that an evaluator gathers about its own decisions: summaries, stable
 * stretches, convergences and counts of changes, along with the trend detector on its own.
 * MetricsRig makes the sink hear the receive rate, so each call of Stay sets the next bandwidth
 * and moves the clock by a second. Queries come after the results they describe, and some of them
 * also reset what they return.
 */
#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "evaluation/trend_detector.h"
#include "evaluator_rig.h"

namespace lumo::test {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;

TEST(TrendDetector, NeedsBothRisingStepsAndNetGain) {
  using enum BandwidthTrend;
  const struct {
    std::vector<double> samples;
    BandwidthTrend trend;
  } cases[] = {{{100, 110, 120, 130}, Rising},
               {{100, 90, 80}, NotRising},
               {{100}, TooFewSamples},
               {{100, 100, 100}, NotRising},
               {{100, 115, 130, 120}, Rising},     // Half of the movement is gain,
               {{100, 110, 120, 110}, NotRising},  // or a third.
               {{100, 115, 129, 118}, Rising},     // 0.45 passes 0.45f.
               {{100, 200, 200}, NotRising}};
  CTrendDetector detector;
  for (const auto& c : cases) {
    // The first sample is given to Start and then pushed as well. A lone sample is still too few
    // for a trend.
    detector.Start(c.samples.front());
    // Gain is set against total movement: 100, 115, 130, 120 gains 20 of 40 and is rising. 100,
    // 200, 200 is all gain, but too few of its steps rise.
    for (const double sample : c.samples) detector.Push(sample);
    EXPECT_EQ(detector.getTrend(), c.trend) << "case " << &c - cases;
  }
}

struct MetricsRig : EvaluatorRig {
  MetricsRig() : EvaluatorRig(0) {
    evaluator->EnableNetworkMetrics(true);
    evaluator->EnableBandwidthMetrics(true);
    // Starts low, because the receive rate shows in the result just when it is above the
    // evaluator's own bandwidth.
    evaluator->SetConfig({.initBandwidth = 20000});
    // With this, the sink is told the receive rate.
    evaluator->ConfigureRobustRollback({.reportAtLeastRecvRate = 1});
  }

  /// One result a second.
  void Stay(uint32_t bandwidth, int seconds = 1) {
    while (seconds-- > 0) {
      Feed(BANDWIDTH_HOLD, {0, 0, bandwidth, 7, 100, 1000, 0.25f}, 1000);
    }
  }

  AggregateNetworkMetricStats Query() {
    AggregateNetworkMetricStats stats{};
    // A value no ratio can take, so a test can see whether the query wrote the field.
    stats.emulatorRatio = -1;
    evaluator->GetStabilityMetrics(&stats);
    evaluator->GetAggressiveSmoothness(&stats.aggressiveSmoothness);
    return stats;
  }
};

TEST(NetworkMetrics, SummariseWhatWasReportedWhileTheyWereOn) {
  MetricsRig rig;
  for (const uint32_t bandwidth : {50000U, 30000U, 40000U}) rig.Stay(bandwidth);
  rig->EnableNetworkMetrics(false);
  rig.Stay(90000);

  const AggregateNetworkMetricStats stats = rig.Query();
  // In bits the bandwidths are 400000, 240000 and 320000. The sample deviation is sqrt(2 * 80000^2
  // / 2) = 80000, and 80000 / 320000 gives 0.25. The 90000 fed while the metrics were off is
  // absent.
  EXPECT_THAT(stats.bandwidth, FieldsAre(ElementsAre(240000, 320000, 400000), 320000,
                                         DoubleNear(80000, 1e-3), DoubleNear(0.25, 1e-9)));
  EXPECT_THAT((std::vector{stats.recvRate.mean, stats.sendRate.mean, stats.lossRatio.mean,
                           stats.rtt.mean, stats.qdelay.mean}),
              ElementsAre(320000, 8000, 0.25, 100, 7));
  EXPECT_EQ(stats.emulatorRatio, -1);
  // The mean bandwidth of 40000 is half of this.
  rig->SetEmulatorBandwidth(80000);
  EXPECT_EQ(rig.Query().emulatorRatio, 0.5f);

  rig->ResetNetworkMetrics();
  EXPECT_THAT(rig.Query().bandwidth, FieldsAre(IsEmpty(), 0, 0, 0));
}

TEST(NetworkMetrics, DivideTheTimeIntoStableStretchesAndConvergences) {
  MetricsRig rig;
  rig.Stay(20000, 5);
  EXPECT_EQ(rig.Query().stabilityRatio, 0);
  rig.Stay(20000, 3);
  EXPECT_EQ(rig.Query().stabilityRatio, 1);

  // The jump at second 8 ends a stable stretch. Its window ends at 9, so from 10 on all is calm.
  rig.Stay(50000, 1);
  rig.Stay(60000, 8);
  // Counted from the first result, 17 results span 16 s. The 8 s before the jump and the 6 s from
  // second 10 to 16 are stable, hence 14 of 16.
  const AggregateNetworkMetricStats stats = rig.Query();
  EXPECT_EQ(stats.stabilityRatio, 14.0f / 16);
  EXPECT_THAT(stats.aggressiveSmoothness,
              ElementsAre(FieldsAre(BandwidthTrend::NotRising, 2000, 400000, 480000, 4000)));

  // The next jump closes that convergence, and a query reports the open one as far as it has come.
  rig.Stay(100000);
  rig.Stay(110000);
  // The last field is the gain per 100 ms: 400000 bits in 2000 ms is 20000, and 80000 bits in 1000
  // ms is 8000.
  EXPECT_THAT(rig.Query().aggressiveSmoothness,
              ElementsAre(testing::_, FieldsAre(testing::_, 2000, 400000, 800000, 20000),
                          FieldsAre(testing::_, 1000, 800000, 880000, 8000)));

  rig->ResetNetworkMetrics();
  rig.Stay(20000, 6);
  EXPECT_EQ(rig.Query().stabilityRatio, 1);
  // The reset starts the stability anew but keeps the three convergences.
  EXPECT_EQ(rig.Query().aggressiveSmoothness.size(), 3U);
}

TEST(NetworkMetrics, TakeATickOfZeroForNoWindowStartYet) {
  MetricsRig rig;
  // The first Stay adds 1000 ms, which wraps the clock to exactly 0.
  rig.nowMs = UINT32_MAX - 999;
  rig.Stay(50000);
  // The window that began at tick 0 begins again at 1000, so it holds the jump until 4000. The
  // bandwidth is steady from 5000 on, and stable from 10000.
  rig.Stay(20000, 9);
  EXPECT_EQ(rig.Query().stabilityRatio, 0);
  rig.Stay(20000);
  // Stable from 5000 to 10000, which is half of the 10000 ms since the first result.
  EXPECT_EQ(rig.Query().stabilityRatio, 0.5f);
}

TEST(NetworkMetrics, TakeTheirIdeaOfStableFromTheOptions) {
  MetricsRig rig;
  rig.Set(OPT_STABLE_DURATION, 1000U);
  // So wide a deviation lets even the jump from 20000 to 90000 pass as stable.
  rig.Set(OPT_STABLE_DEVIATION, 1e6f);
  rig.Stay(20000);
  rig.Stay(90000);
  EXPECT_EQ(rig.Query().stabilityRatio, 1);
}

TEST(BandwidthMetrics, CountChangesSinceTheLastJumpOrQuery) {
  MetricsRig rig;
  rig.Stay(90000);
  // A newly set bandwidth restarts the count, so the 90000 before it leaves no mark. After it
  // there is one rise of 200 and one fall of 100.
  rig->SetConfig({.initBandwidth = 21000});
  for (const uint32_t bandwidth : {21000U, 21200U, 21100U, 21100U}) rig.Stay(bandwidth);
  EXPECT_THAT(rig->GetAndResetBandwidthMetrics(), FieldsAre(21000, 21200, 100, 200, 2, 1, 2));

  rig.Stay(22000);
  rig->EnableBandwidthMetrics(false);
  rig.Stay(90000);
  EXPECT_THAT(rig->GetAndResetBandwidthMetricsBps(), FieldsAre(21100, 22000, 0, 900, 1, 1, 0));
  rig->EnableBandwidthMetrics(true);
  // The same figures as in the query before, now in bits: 21100 * 8 = 168800. The query made while
  // the metrics were off had left them in place.
  EXPECT_THAT(rig->GetAndResetBandwidthMetricsBps(), FieldsAre(168800, 176000, 0, 7200, 1, 1, 0));
}

TEST(BandwidthMetrics, ShowTheCurrentBandwidthBeforeAnyChange) {
  EvaluatorRig rig(70000);
  rig->EnableBandwidthMetrics(true);
  EXPECT_THAT(rig->GetAndResetBandwidthMetrics(), FieldsAre(70000, 70000, 0, 0, 0, 0, 0));
}

TEST(BandwidthMetrics, LoseNoChangeToAReaderOnAnotherThread) {
  EvaluatorRig rig(20000);
  rig->SetConfig({.maxBandwidth = 50000});
  // The held bandwidth follows the receive rate, so each report below, one higher than the last,
  // is exactly one change. The maximum of 50000 leaves room for all 5000.
  rig->ConfigureRobustRollback({.holdFollowsRecvRate = 1});
  rig->EnableBandwidthMetrics(true);

  std::atomic<bool> done = false;
  // Needs no atomic: just the reader writes it, and it is read here after the join.
  uint32_t changes = 0;
  std::thread reader([&] {
    while (!done) changes += rig->GetAndResetBandwidthMetricsBps().changeCount;
  });
  for (uint32_t i = 1; i <= 5000; ++i) rig.Feed(BANDWIDTH_HOLD, {.recvRate = 20000 + i});
  done = true;
  reader.join();
  // Adds what came in after the reader's last query. A change lost or counted twice between
  // reading and resetting would break the sum.
  EXPECT_EQ(changes + rig->GetAndResetBandwidthMetrics().changeCount, 5000U);
}

}  // namespace
}  // namespace lumo::test
