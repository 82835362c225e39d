/*
 * Checks the bandwidth estimate drawn from packet loss, first part by part and then through
 * LossBasedEstimator. Losses are grouped into loss events, a filter smooths the events per packet,
 * and a formula turns that and the round-trip time into a rate; a throughput tracker and a history
 * of back-offs shape how the estimate moves. Packets are entered with nanoseconds while update
 * takes microseconds, so a test has to convert between the two. The fixture does this and enters
 * 100 packets before each update.
 */
#include <cmath>
#include <vector>

#include <gmock/gmock.h>

#include "kovi/estimator/loss_based_estimator.h"
#include "support/trace_capture.h"

namespace koviv2 {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

constexpr uint64_t kMs = 1000;
constexpr uint64_t kSecond = 1000 * kMs;

TEST(LossEventWindow, CountsLossesAndEventsAndTakesLossesBack) {
  const struct {
    const char* what;
    int32_t maxConsecutive;
    std::vector<std::pair<uint64_t, int32_t>> msAndLost;
    // With at most 4 losses to an event, 9 make 3 events and 4 make 1. A late packet, entered as
    // -1, can lower the lost count but leaves the events, until no loss remains and both are 0.
    LossEventCount count;
  } cases[] = {
      {"a long gap is several events", 4, {{0, 0}, {1, 9}, {2, 4}}, {3, 13, 4}},
      {"an event is at least one packet", -3, {{0, 0}, {1, 9}}, {2, 9, 9}},
      {"nothing was lost before the first", 4, {{0, 7}, {1, 0}}, {2, 0, 0}},
      {"late, in the same bucket", 1, {{0, 0}, {1, 2}, {2, -1}}, {3, 1, 2}},
      {"late, in the next", 1, {{0, 0}, {80, 3}, {95, 0}, {96, -1}}, {4, 2, 3}},
      {"late, and opens the next", 1, {{0, 0}, {80, 3}, {95, -1}}, {3, 3, 3}},
      {"late, and opens the one after", 1, {{0, 0}, {80, 2}, {95, 0}, {190, -1}}, {4, 1, 2}},
      {"later than that", 1, {{0, 0}, {80, 2}, {95, 0}, {190, 0}, {191, -1}}, {5, 2, 2}},
      {"all found again", 1, {{0, 0}, {1, 1}, {2, -1}, {3, -1}}, {4, 0, 0}},
      {"out of the window", 1, {{0, 0}, {1, 5}, {500, 0}, {1400, 0}, {1500, 1}}, {3, 1, 1}},
  };
  for (const auto& c : cases) {
    LossEventWindow window(c.maxConsecutive);
    for (const auto& [ms, lost] : c.msAndLost) window.add(ms * kNsPerMs, lost);
    EXPECT_THAT(window.count(kNsPerSecond),
                FieldsAre(c.count.packets, c.count.lost, c.count.events))
        << c.what;
  }
}

TEST(LossEventRateKalman, RisesSlowlyAndFallsAtOnce) {
  LossEventRateKalman filter;
  const std::pair<uint32_t, double> samples[] = {{5, 0.049995}, {9, 0.070389}, {1, 0.010140}};
  for (const auto& [events, rate] : samples) {
    // The first gain is 1 / (0.01 / 100 + 1), which takes the rate from 0 to 0.05 × 0.9999.
    filter.update(100, events, 0.2f);
    // A sample without packets must leave the rate as it is.
    filter.update(0, 0, 0.2f);
    EXPECT_NEAR(filter.rate(), rate, 0.00002);
  }
}

TEST(TfrcEquation, AppliesTheFormulaToABoundedRoundTripTime) {
  const struct {
    double lossEventRate;
    // The round-trip time is in steps of 0.1 ms. A 0 counts as 30 ms, 5 ms is raised to 20 and 900
    // ms is cut to 300: 11712 / (0.5 × 0.3) / 1000 is 78. A loss event rate below 0.0001 gives
    // 100,000, where the formula would give about 12,345.
    uint32_t rtt, kbps;
  } cases[] = {{0.01, 1000, 1171},
               {0.00009, 1000, 100'000},
               {0.25, 0, 780},
               {0.25, 50, 1171},
               {0.25, 9000, 78},
               // 11712 / (0.01 × 244 / 10000) / 1000 is 48000 exactly.
               {0.0001, 244, 48'000}};
  for (const auto& c : cases) EXPECT_EQ(TfrcEquation().rate(c.lossEventRate, c.rtt, 0), c.kbps);

  TfrcEquation equation;
  const struct {
    // The 2000 seen at 249 ms comes too early but is kept, and enters at 250 ms with a tenth of
    // the weight: 0.9 × 1000 + 0.1 × 2000 is 1100.
    uint32_t ms, rtt, smoothed;
  } steps[] = {{0, 1000, 1000}, {249, 2000, 1000}, {250, 0, 1100}, {500, 0, 1100}};
  for (const auto& step : steps) {
    equation.rate(0, step.rtt, step.ms * kMs);
    EXPECT_EQ(equation.smoothedRtt(), step.smoothed) << step.ms;
  }
}

TEST(ThroughputTracker, FallsOnlyOnSamplesThatLossLimitedAndThatAgree) {
  const struct {
    uint32_t ms, kbps;
    double lossEventRate;
    // The cap is 0.95 × (mean + spread). The last step goes straight up to 3000 with a spread of
    // 300: 0.95 × 3300 is 3135.
    float mean, cap;
  } steps[] = {{1000, 1000, 0.1, 3468, 6759},
               {1500, 1000, 0.1, 3468, 6767},
               {2000, 1000, 0.1, 1000, 953},
               {3000, 3000, 0, 3000, 3135}};
  ThroughputTracker tracker;
  for (const auto& step : steps) {
    tracker.update(step.kbps, step.lossEventRate, step.ms * kMs);
    EXPECT_NEAR(tracker.mean(), step.mean, 1) << step.ms;
    EXPECT_NEAR(tracker.cap(), step.cap, 1) << step.ms;
  }
  tracker.updateSpread(6000);
  // 6000 lies 3000 above the mean, but the spread is held to half the mean, 1500.
  EXPECT_NEAR(tracker.cap(), (3000 + 1500) * 0.95, 1);
}

TEST(BackoffHistory, AgesByTheBucketAndSurvivesAnyClock) {
  for (const bool weighted : {false, true}) {
    BackoffHistory history(weighted);
    for (int i = 0; i < 15; ++i) history.add(100 * kSecond);
    // The clock may stand before the back-offs, and 15 of them count as 10.
    EXPECT_EQ(history.recentBackoffs(kSecond), 10U);
    EXPECT_EQ(history.recentBackoffs(119 * kSecond), weighted ? 7U : 10U);
    // At 59 s they weigh 0.15 each: 10 × 0.15 is 1.5, cut to 1. Fifteen would give 2.25, so the
    // limit of 10 applies before the weight.
    EXPECT_EQ(history.recentBackoffs(159 * kSecond), weighted ? 1U : 10U);
    history.add(169 * kSecond);
    // The earlier back-offs, now 69 s old, no longer count.
    EXPECT_EQ(history.recentBackoffs(169 * kSecond), 1U);
    EXPECT_EQ(history.recentBackoffs(INT64_MAX), 0U);
  }
}

TEST(BackoffHistory, TruncatesTheWeightedSumAsItComes) {
  for (const bool weighted : {false, true}) {
    BackoffHistory history(weighted);
    const struct {
      uint64_t seconds;
      int backoffs;
    } adds[] = {{0, 3}, {10, 2}, {20, 3}};
    for (const auto& add : adds) {
      for (int i = 0; i < add.backoffs; ++i) history.add(add.seconds * kSecond);
    }
    // 3 × 0.35 + 2 × 0.25 + 3 × 0.15 falls short of 2 in double precision.
    EXPECT_EQ(history.recentBackoffs(50 * kSecond), weighted ? 1U : 8U);
  }
}

/// Updates an estimator four times a second, each time after 100 packets with evenly spread loss.
class LossBased : public testing::Test {
 protected:
  uint32_t step(int32_t lost, uint32_t receiveKbps = 0, uint32_t sendKbps = 0) {
    bool followsLoss = false;
    for (int32_t i = 0; i < 100; ++i, m_nowUs += 2500) {
      // Spreads the losses evenly: with 25, every fourth packet is lost. Up to 50, no two losses
      // are adjacent and the last of the 100 packets arrives, so one flag, passed with the next
      // received packet as 0 or 1, accounts for all of them.
      const bool isLost = i * lost % 100 < lost;
      if (!isLost) m_estimator.onPacketsLost(m_nowUs * 1000, followsLoss);
      followsLoss = isLost;
    }
    return m_estimator.update(m_nowUs, 1000, sendKbps, receiveKbps, 5000);
  }

  void start(const BandwidthEstimatorSettings& settings) {
    m_estimator = LossBasedEstimator(settings);
  }

  LossBasedEstimator m_estimator{{.verboseLog = 1, .constRtt = 0}};
  uint64_t m_nowUs = kSecond;
};

TEST_F(LossBased, DropsAtOnceAndClimbsByEveryFourthStep) {
  const lumo::test::TraceCapture trace;
  EXPECT_EQ(step(25), 100'000U);
  const uint32_t lowKbps = step(25);
  // One loss event in 4 packets and 100 ms of round-trip time give 11712 / (0.5 × 0.1) / 1000,
  // about 234.
  EXPECT_NEAR(lowKbps, 234, 3);
  EXPECT_TRUE(trace.Has("BWE-GRACE: ENTER 100000 → " + std::to_string(lowKbps) + " kbps"));
  EXPECT_TRUE(trace.Has("smoothenedRtt = 100ms rtt100us = 100ms LossRate_ws = 2"));
  // One millisecond short of the usual 250, the estimate stays where it is, however high the
  // receive rate.
  EXPECT_EQ(m_estimator.update(m_nowUs + 249 * kMs, 1000, 0, 9000, 5000), lowKbps);
  EXPECT_TRUE(trace.Has("sendRate=0 kbps duration=249ms"));

  EXPECT_THAT((std::vector{step(25, 9000), step(25, 9000), step(25, 9000), step(25, 9000)}),
              ElementsAre(lowKbps, lowKbps, lowKbps, lowKbps * 120 / 100));
}

TEST_F(LossBased, CountsDropsAsOneBackoffUntilTheSenderSlowsDown) {
  // Nine steps of growing loss make 4 back-offs with a send rate of 0, but only 2 with one far
  // above the estimate. That case has to come last, since the checks after the loop build on its
  // 2.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 4}, {200'000, 2}};
  for (const auto& [sendKbps, backoffs] : cases) {
    start({});
    for (int32_t lost = 5; lost <= 45; lost += 5) step(lost, 0, sendKbps);
    EXPECT_EQ(m_estimator.backoffCount(), backoffs);
  }

  // Two back-offs halve the next increase.
  const uint32_t lowKbps = m_estimator.estimateKbps();
  for (int i = 0; i < 4; ++i) step(45, 9000);
  EXPECT_EQ(m_estimator.estimateKbps(), lowKbps * 110 / 100);

  m_estimator.trackLimiting(m_nowUs, false);
  m_estimator.trackLimiting(m_nowUs + 5 * kSecond - 1, false);
  step(45, 9000);
  EXPECT_EQ(m_estimator.backoffCount(), 2U);
  // step has moved the clock by 250 ms, so this is 5.25 s after the first call. One microsecond
  // short of 5 s kept the count.
  m_estimator.trackLimiting(m_nowUs + 5 * kSecond, false);
  step(45, 9000);
  EXPECT_EQ(m_estimator.backoffCount(), 0U);
}

TEST_F(LossBased, StaysNearThePeakReceiveRateAsThatDecays) {
  // 90 % of the peak of 10,000 is 9000. One second after the peak, a decay of 10 % leaves 9000 of
  // it and so 8100. A decay of 250 % stops at the current 2000, which gives 1800.
  const std::pair<uint32_t, uint32_t> cases[] = {{10, 8100}, {0, 9000}, {250, 1800}};
  for (const auto& [decay, kbps] : cases) {
    start({.peakDecayRatePerSec = decay});
    step(25, 10'000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step(25, 2000), 9000U);
    EXPECT_EQ(step(25, 2000), kbps) << decay;
  }
}

TEST(LossBasedEstimator, SamplesByTheWholeMillisecondsSinceTheLastSample) {
  LossBasedEstimator estimator({.lossAccumWindowMs = 0});
  estimator.onPacketsLost(kSecond * 1000, 0);
  estimator.onPacketsLost((kSecond + kMs) * 1000, 1);
  // 2 packets and 1 lost: 1 event in 3. The first gain is 1 / (0.01 / 3 + 1).
  estimator.update(2 * kSecond, 1000, 0, 0, 5000);
  EXPECT_NEAR(estimator.lossEventRate(), 0.332226, 1e-6);
  // Half a millisecond back is still 0 ms since that sample, so the rate moves halfway again.
  estimator.update(2 * kSecond - 500, 1000, 0, 0, 5000);
  // This is halfway from 0.332226 to 1 / 3.
  EXPECT_NEAR(estimator.lossEventRate(), 0.332779, 1e-6);
}

TEST(LossBasedEstimator, LogsTheShareOfPacketsLostInTheWindow) {
  const lumo::test::TraceCapture trace;
  LossBasedEstimator estimator({.verboseLog = 1});
  estimator.onPacketsLost(kSecond * 1000, 0);
  estimator.onPacketsLost(kSecond * 1000, 87);
  // With these, 553 packets arrive and 87 are lost, 640 in all.
  for (int i = 2; i < 553; ++i) estimator.onPacketsLost(kSecond * 1000, 0);
  estimator.update(2 * kSecond, 1000, 0, 0, 5000);
  // 8700 / 640 is 13.59375 exactly, a tie that rounds to the even digit.
  EXPECT_TRUE(trace.Has("LossRate_ws = 13.5938%"));
}

TEST_F(LossBased, GivesWayToTheThroughputTracker) {
  start({.throughputTracker = 1});
  // Without loss the estimate would stand at 100,000. The tracker's mean of 4000 and spread of
  // about 4020 allow less, 95 % of their sum, about 7619.
  EXPECT_NEAR(step(0), (4000 + std::sqrt(16'160'000)) * 0.95, 1);
}

}  // namespace
}  // namespace koviv2
