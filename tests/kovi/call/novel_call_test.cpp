/*
 * Checks the novel call from its reports to its published bandwidth, and then the loss history,
 * loss rate filter and round trip tracker on their own. The call is fed either rate feedback,
 * which moves it through a timed gain cycle and corrects for queues and loss, or plain receiver
 * reports, which make it grow, cut and regrow. All of these keep state between updates, so each
 * step depends on the ones before it and on times that fit together.
 */
#include "call_rig.h"
#include "kovi/call/loss_history.h"
#include "kovi/call/loss_rate_filter.h"
#include "kovi/call/min_rtt_tracker.h"

namespace kovi::test {
namespace {

/// One session that starts at a megabit.
struct NovelRig : Rig {
  // The bandwidth is set after the start, so that every case begins at 1,000,000 and not at a
  // value chosen by the start.
  NovelRig() : Rig(CallType::Novel) {
    Start(Policy(100'000, 4'000'000));
    call.SetCurrentBandwidth(1'000'000);
  }

  /// A second and a hundred packets after the last one. Answers the media bandwidth.
  uint32_t ReceiverReport(uint8_t fractionLost) {
    block.fractionLost = fractionLost;
    // The sequence number also serves as the clock: 100 packets more are 1000 ms more, so the
    // first report comes at 1000 ms and the two cannot drift apart.
    block.extendedHighestSequence += 100;
    Report(0, block.extendedHighestSequence * 10, block);
    return events[0].media_bandwidth;
  }

  ReceiverReportBlock block;
};

TEST(NovelCall, RefusesWhatNeedsAnEvaluator) {
  NovelRig rig;
  std::error_code error;
  EXPECT_EQ(rig.SetOnCall<CallCtrlTotalSendRate>(1), CallError::Unsupported);
  EXPECT_EQ(rig.Set<Call::CtrlEnableFastDrain>(0, true), CallError::Unsupported);
  rig.Get<Call::CtrlFecConfig>(0, CallError::Unsupported);
  rig.call.NotifySendBlock(0, &error);
  EXPECT_EQ(error, CallError::Unsupported);
  rig.call.SetMaxAdjustInterval(500, &error);
  EXPECT_EQ(error, CallError::Unsupported);
  // The variable still holds Unsupported from the call before, so this also shows that a new
  // failure overwrites it.
  rig.call.CreateSession(Policy(1, 9, FecPolicy::Alternating(1, 0), RtxMode::Repair), &error);
  EXPECT_EQ(error, CallError::InvalidFecPolicy);
}

TEST(NovelCall, TakesABandwidthOfZeroForTheMaximum) {
  NovelRig rig;
  rig.Distribute(0);
  // Comparing the whole event also proves that the fields not named here keep their defaults.
  EXPECT_EQ(rig.events[0], (Event{.media_bandwidth = 4'000'000,
                                  .session_bandwidth = 4'000'000,
                                  .allocated_bandwidth = 4'000'000}));
}

// The gain is 1.06 for two seconds, 0.94 for four and 1 for two, and then starts again. A phase
// includes its last millisecond: 3000 still gets 1,060,000 and 3001 gets 940,000. Each phase is
// timed from the report that began it.
TEST(NovelCall, SwaysASteadyRateThroughItsGainCycle) {
  NovelRig rig;
  const struct {
    uint32_t nowMs, mediaBps;
  } steps[] = {{1000, 1'060'000}, {3000, 1'060'000}, {3001, 940'000},  {7001, 940'000},
               {7002, 1'000'000}, {9002, 1'000'000}, {9003, 1'060'000}};
  for (const auto& step : steps) {
    rig.Report(0, step.nowMs, Feedback(1'000'000));
    EXPECT_NEAR(rig.events[0].media_bandwidth, step.mediaBps, 10) << step.nowMs;
  }
}

TEST(NovelCall, ScalesTheBandwidthByTheGainOfItsPhase) {
  const struct {
    uint32_t lastReportMs, mediaBps;
  } cases[] = {
      // 1.06 × 1,000,017 = 1,060,018.02, and 0.94 × 1,000,017 = 940,015.98.
      {1000, 1'060'018},
      {3001, 940'015},
      {7002, 1'000'017},
  };
  for (const auto& c : cases) {
    NovelRig rig;
    for (const uint32_t nowMs : {1000U, 3001U, 7002U}) {
      // Passes through the earlier phases one report at a time, since a phase changes only when a
      // report arrives. The fractions are then dropped, not rounded: 940,015.98 gives 940,015.
      if (nowMs <= c.lastReportMs) rig.Report(0, nowMs, Feedback(1'000'000));
    }
    rig.Distribute(1'000'017);
    EXPECT_EQ(rig.events[0].media_bandwidth, c.mediaBps) << c.lastReportMs;
  }
}

TEST(NovelCall, BacksOffForQueuesAndLossAndTakesUnusedCapacity) {
  const struct {
    uint32_t firstReceiveBps;
    RateAdaptationFeedback second;
    uint32_t currentBps;
  } cases[] = {
      // 100 kbit too many are in flight: that much less, and three times as much to drain them.
      {1'000'000, Feedback(1'000'000, 0, 200), 600'000},
      {1'000'000, Feedback(1'000'000, 64), 925'000},
      // A tenth of the gap to the 2 Mbit/s that the path has carried.
      {2'000'000, Feedback(1'000'000), 1'100'000},
      {1'000'000, Feedback(1'000'000, 0, 60'000), 100'000},
  };
  for (const auto& c : cases) {
    NovelRig rig;
    // Sets what the second report is measured against: the usual round trip and the highest rate
    // the path has carried. The last case, with a round trip of a minute, ends at the session's
    // minimum.
    rig.Report(0, 1000, Feedback(c.firstReceiveBps));
    rig.Report(0, 1100, c.second);
    EXPECT_NEAR(rig.call.GetCurrentBandwidth().val, c.currentBps, 10) << "case " << &c - cases;
  }
}

// Growth is 5000 a report up to 1,020,000. Losing a quarter cuts that to 0.7 of it, 714,000, and
// the next report only holds it. The cubic then has to win back 306,000, and its first step is
// worth K³ - (K - 1)³, which is the formula below.
TEST(NovelCall, CutsTheRateOnALossEventAndRegrowsItAlongTheCubic) {
  NovelRig rig;
  for (uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(rig.ReceiverReport(0), 1'000'000 + i * 5000);
  EXPECT_NEAR(rig.ReceiverReport(64), 714'000, 1);
  EXPECT_NEAR(rig.ReceiverReport(0), 714'000, 1);
  // K = cbrt(306000 / 57.87) = 17.42 steps; the first gains (3K² - 3K + 1) × 57.87.
  EXPECT_NEAR(rig.ReceiverReport(0), 763'726, 20);

  // Once rate feedback has arrived, receiver reports no longer steer the rate: even 200 of 256
  // lost brings no event.
  rig.Report(0, 9000, Feedback(700'000));
  rig.heard.clear();
  rig.ReceiverReport(200);
  EXPECT_THAT(rig.heard, testing::IsEmpty());
}

TEST(NovelCall, GrowsToItsCapAsAFloat) {
  Rig rig(CallType::Novel);
  // Raises the limit of the call well above that of the session, so that the session's cap is the
  // one that applies. That cap is 2^24 + 1, the first whole number a float cannot hold.
  rig.call.SetMaxBandwidth(100'000'000);
  rig.Start(Policy(100'000, 16'777'217));
  rig.call.SetCurrentBandwidth(16'775'000);
  ReceiverReportBlock block;
  block.extendedHighestSequence = 100;
  rig.Report(0, 1000, block);
  // 16,780,000 is beyond the cap, which as a float is 2^24.
  EXPECT_EQ(rig.events[0].media_bandwidth, 16'777'216U);
}

TEST(NovelCall, FallsToItsFloorWhenAlmostEverythingIsLost) {
  NovelRig rig;
  for (int i = 0; i < 4; ++i) rig.ReceiverReport(0);
  EXPECT_EQ(rig.ReceiverReport(250), 100'000U);
  EXPECT_EQ(rig.ReceiverReport(0), 100'000U);
  // All of the 1,020,000 was given up, and no more: K = cbrt(1020000 / 57.87) = 26.02 steps, and
  // the first step gains (3K² - 3K + 1) × 57.87 from nothing.
  EXPECT_NEAR(rig.ReceiverReport(0), 113'122, 20);
}

// Each block names another source, and only the fifth reports loss, 16 / 256. The cut is a fifth
// of the 1,000,000 that the session can use.
TEST(NovelCall, CutsFromWhatTheSessionsUseWhileItIsAtTheMaximum) {
  Rig rig(CallType::Novel);
  rig.Start(Policy(0, 1'000'000));
  ReceiverReportBlock block;
  for (uint32_t i = 1; i <= 5; ++i) {
    block.ssrc = i;
    block.fractionLost = i == 5 ? 16 : 0;
    rig.Report(0, i * 1000, block);
  }
  EXPECT_EQ(rig.events[0].media_bandwidth, 800'000U);
}

TEST(NovelCall, SizesDynamicFecByTheLossAndTrimsItByFecFeedback) {
  Rig rig(CallType::Novel);
  rig.call.SetMaxBandwidth(1'000'000);
  const Session id = rig.Start(Policy(0, 1'000'000, FecPolicy::Dynamic(1)));
  // Sends the same FEC feedback several times and checks that media and FEC always fill the
  // 1,000,000 exactly.
  const auto mediaAfter = [&](int reports, uint8_t lossAfterRec) {
    FecFeedback feedback;
    feedback.lossAfterRec = lossAfterRec;
    for (int i = 0; i < reports; ++i) rig.Report(id, 1000, feedback);
    EXPECT_EQ(rig.events[id].fec_bandwidth, 1'000'000 - rig.events[id].media_bandwidth);
    return rig.events[id].media_bandwidth;
  };
  // FEC feedback alone does not switch FEC on; the loss of 9 / 256 reported below does, at a ratio
  // of 0.25.
  EXPECT_EQ(mediaAfter(1, 9), 1'000'000U);
  EXPECT_FALSE(rig.events[id].fec_enable);

  rig.Report(id, 1000, Feedback(1'000'000, 9));
  EXPECT_EQ(rig.events[id].media_bandwidth, 800'000U);
  EXPECT_TRUE(rig.events[id].fec_enable);
  // Loss that remains after recovery adds 0.05 to the ratio, up to 0.35 however often it is
  // repeated. It takes thirty reports without such loss to give back 0.01, so the twenty-ninth
  // changes nothing yet.
  EXPECT_NEAR(mediaAfter(1, 9), 1e6 / 1.30, 1);
  EXPECT_NEAR(mediaAfter(5, 9), 1e6 / 1.35, 1);
  EXPECT_NEAR(mediaAfter(29, 0), 1e6 / 1.35, 1);
  EXPECT_NEAR(mediaAfter(1, 0), 1e6 / 1.34, 1);
}

// The same loss would ask for a ratio of 0.25, which the first policy limits to 0.1. The static
// one costs 12 × 1.1 / 10 = 1.32 whatever the loss, and without FEC the media gets everything.
TEST(NovelCall, HoldsFecToItsPolicy) {
  const struct {
    FecPolicy fec;
    double factor;
  } cases[] = {{FecPolicy::Dynamic(0.1f), 1.1}, {FecPolicy::Static(10, 2), 1.32}, {{}, 1}};
  for (const auto& c : cases) {
    Rig rig(CallType::Novel);
    rig.call.SetMaxBandwidth(1'000'000);
    rig.Report(rig.Start(Policy(0, 1'000'000, c.fec)), 1000, Feedback(1'000'000, 9));
    EXPECT_NEAR(rig.events[0].media_bandwidth, 1e6 / c.factor, 1);
    EXPECT_EQ(rig.events[0].session_bandwidth, 1'000'000U);
  }
}

// A deferred rise has to last four reports before it counts. Two rises that fade after one report
// are false alarms, and after them even a rise without the request is deferred. The real event
// that follows ends this, so the last rise counts at once.
TEST(LossHistory, DefersARiseOnRequestAndAfterFalseAlarms) {
  SessionLossHistory history;
  const auto calmDown = [&] {
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(history.Update(0, 0.01f, false));
  };
  // Answers the number of the report that brought the event, counted from 1. It stops at 10, so
  // that a missing event fails the check instead of looping forever.
  const auto reportsUntilEvent = [&](bool defer) {
    calmDown();
    int reports = 1;
    while (reports < 10 && !history.Update(0.25f, 0.01f, defer)) ++reports;
    return reports;
  };
  EXPECT_EQ(reportsUntilEvent(false), 1);
  EXPECT_EQ(reportsUntilEvent(true), 4);
  for (int alarm = 0; alarm < 2; ++alarm) {
    calmDown();
    EXPECT_FALSE(history.Update(0.25f, 0.01f, true));
  }
  EXPECT_EQ(reportsUntilEvent(false), 4);
  EXPECT_EQ(reportsUntilEvent(false), 1);
}

// Each row has its own threshold, which decides what that report can do: 1 is above every loss
// here, so such a row only extends the history.
TEST(LossHistory, KeepsTheSumsThatADeferredRiseBroughtBackWhileTheRunGoesOn) {
  const struct {
    float loss, threshold;
    bool defer, lossEvent;
  } reports[] = {
      {0, 0.1f, false, false},
      {0.2f, 0.1f, false, false},
      {0.2f, 0.1f, false, false},
      {0.2f, 1, true, false},
      // The run fills the history and clears the sums; the fast mean 0.174 stands above 0.1 and the
      // slow mean 0.0704, but the rise is deferred, and the sums come back (0.1 for four reports).
      {0.2f, 0.1f, true, false},
      // The run goes on, and leaves the sums as they are.
      {0.2f, 1, true, false},
      // The sum of four grows by (0.1 - 0.2) / 2 to 0.05, above the threshold.
      {0.1f, 0.01f, false, true},
  };
  SessionLossHistory history;
  for (const auto& r : reports) {
    EXPECT_EQ(history.Update(r.loss, r.threshold, r.defer), r.lossEvent) << &r - reports;
  }
}

// Half of the noisy reports lie above the threshold of 0.05 without raising an event. In the
// second part the loop ends before the increment, so loss is the value that brought the event.
TEST(LossHistory, IgnoresNoiseButSeesALossThatCreepsUp) {
  SessionLossHistory noisy;
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(noisy.Update(i % 2 == 0 ? 0.05f : 0.06f, 0.05f, false)) << i;
  }

  SessionLossHistory creeping;
  float loss = 0;
  while (loss < 1 && !creeping.Update(loss, 0.05f, false)) loss += 0.005f;
  EXPECT_GT(loss, 0.05f);
  EXPECT_LT(loss, 0.07f);
}

TEST(LossRateFilter, RisesAtOnceAndFallsOnlyWhenTheOldRateHasAgedOut) {
  LossRateFilter filter;
  filter.Update(0, 0, 500'000, 0);
  filter.Update(1000, 0, 1'000'000, 0);
  EXPECT_EQ(filter.GetRate(), 1'000'000U);
  filter.Update(5000, 0, 400'000, 0);
  EXPECT_EQ(filter.GetRate(), 1'000'000U);

  // Two seconds keep 0.005^0.1 = 0.5887 of the rate; the rest goes to the 0.5025 that got through.
  filter.Update(7000, 0.5f, 400'000, 0);
  EXPECT_NEAR(filter.GetRate(), 795'380, 20);
  // The fall ends at exactly the 400,000 that still arrives, though half is reported lost in every
  // step.
  for (uint32_t nowMs = 8000; nowMs <= 15'000; nowMs += 1000) {
    filter.Update(nowMs, 0.5f, 400'000, 0);
  }
  EXPECT_EQ(filter.GetRate(), 400'000U);
}

TEST(LossRateFilter, WeighsEachFurtherReportOfAQueueByTheTimeSinceItBegan) {
  LossRateFilter filter;
  filter.Update(0, 0, 1'000'000, 0);
  filter.Update(5000, 0, 400'000, 0);
  // Of the 600,000 too many, 0.005^0.05 = 0.7673 stay, and then 0.005^0.1 = 0.5887 of those.
  filter.Update(6000, 0, 400'000, 1000);
  EXPECT_NEAR(filter.GetRate(), 860'362, 20);
  // Weighed by two seconds, though only one has passed since the last report: 400,000 + 460,362 ×
  // 0.5887 = 671,017.
  filter.Update(7000, 0, 400'000, 1000);
  EXPECT_NEAR(filter.GetRate(), 671'017, 20);
}

// A lower value is taken as it is, but a measured 2050 lifts the minimum by only a hundredth at a
// time: 1000 becomes 1010, which stays through 15,000 ms, and then 1020.
TEST(MinRttTracker, FallsAtOnceAndRisesOnlyAfterItsLastPeriod) {
  MinRttTracker tracker;
  EXPECT_EQ(tracker.Update(0, 2000), 2000U);
  EXPECT_EQ(tracker.Update(100, 1000), 1000U);
  for (const uint32_t nowMs : {5000, 10'000, 15'000}) EXPECT_EQ(tracker.Update(nowMs, 2050), 1010U);
  EXPECT_EQ(tracker.Update(20'000, 2050), 1020U);
}

}  // namespace
}  // namespace kovi::test
