/*
 * Feeds scripted loss and bandwidth reports to the resilience handlers, the loss filter and the
 * trend estimator, and checks what they conclude. Time is a plain argument, so limits are tested
 * to the millisecond without waiting. The rows of a steps table run against one object and depend
 * on those above them, while the cases table builds a fresh handler for each row. Two tests start
 * close to UINT32_MAX so that the tick wraps midway.
 */
#include <gtest/gtest.h>

#include "kovi/resilience/adaptation_handler.h"
#include "kovi/resilience/fec_feedback_handler.h"
#include "kovi/resilience/loss_ratio_handler.h"
#include "kovi/resilience/network_loss_filter.h"
#include "kovi/resilience/rtx_ctrl_interface.h"
#include "kovi/resilience/trend_estimator.h"
#include "support/trace_capture.h"

namespace kovi {
namespace {

using namespace lumo;

// The tick stays at 1000, so an earlier feedback can be pushed out by later ones but not by age.
void Feed(CLossRatioHandler& handler, int count, float loss, bool observing = false) {
  for (int i = 0; i < count; ++i) handler.FeedbackReceived(loss, 1000, observing);
}

TEST(LossRatioHandler, HoldsAPeakAndThenLetsItSink) {
  // The peak of 0.3 from 1500 still stands at 6500, exactly 5000 ms later, and starts to sink at
  // 6501. By 36502 the ratio is down to the current loss of 0.1.
  const struct {
    uint32_t nowMs;
    float loss, ratio;
    bool increased;
  } steps[] = {
      {1000, 0.2f, 0.2f, true},  {1250, 0.24f, 0.24f, false}, {1500, 0.3f, 0.3f, true},
      {6500, 0.1f, 0.3f, false}, {6501, 0.1f, 0.294f, false}, {36502, 0.1f, 0.1f, true},
  };
  CLossRatioHandler handler;
  for (const auto& s : steps) {
    handler.FeedbackReceived(s.loss, s.nowMs, false);
    EXPECT_FLOAT_EQ(handler.GetLossRatio(), s.ratio) << s.nowMs;
    EXPECT_EQ(handler.IsLossLevelIncreased(), s.increased) << s.nowMs;
  }
}

TEST(LossRatioHandler, CountsOnlyRecentUnobservedLoss) {
  CLossRatioHandler handler;
  handler.SetLossIntervalToTurnOnFec(200);
  Feed(handler, 20, 0.1f, true);
  EXPECT_FALSE(handler.IsTimeToTurnOnFEC(false));
  Feed(handler, 10, 0.1f);
  EXPECT_TRUE(handler.IsTimeToTurnOnFEC(false));
  EXPECT_FALSE(handler.IsTimeToTurnOnFEC(true));

  Feed(handler, 89, 0);
  EXPECT_FALSE(handler.IsLossOngoing());
  Feed(handler, 1, 0.1f);
  // The last 100 feedbacks now hold 10 + 1 = 11 lossy ones, enough for true. The next two push two
  // old lossy ones out and bring one in, and 11 - 2 + 1 = 10 is too few again.
  EXPECT_TRUE(handler.IsTimeToTurnOnFEC(true));
  Feed(handler, 1, 0);
  Feed(handler, 1, 0.1f);
  EXPECT_FALSE(handler.IsTimeToTurnOnFEC(true));
}

TEST(LossRatioHandler, RecountsWhenTheThresholdChanges) {
  CLossRatioHandler handler;
  handler.SetLossThresholdToTurnOnFec(0.2f);
  Feed(handler, 100, 0.1f);
  handler.SetLossThresholdToTurnOnFec(0.05f);
  // One new feedback could not reach the 11 needed by itself, so the stored ones, which did not
  // count at 0.2, must have been judged again by 0.05.
  Feed(handler, 1, 0.1f);
  EXPECT_TRUE(handler.IsTimeToTurnOnFEC(true));

  Feed(handler, 100, 0);
  handler.SetLossThresholdToTurnOnFec(1.5f);
  Feed(handler, 1, 0.1f);
  EXPECT_TRUE(handler.IsLossOngoing());
  EXPECT_FALSE(handler.IsTimeToTurnOnFEC(true));
}

TEST(FecFeedbackHandler, KnowsTheRecentBursts) {
  CFecFBHandler handler;
  EXPECT_FALSE(handler.GetBurstLength(0));
  handler.FeedbackReceived({.maxBurst = 99}, 0, true);
  EXPECT_FALSE(handler.GetBurstLength(0));

  for (const uint8_t burst : {9, 2, 5, 3, 1})
    handler.FeedbackReceived({.maxBurst = burst}, 0, false);
  // Sorted, the bursts are 9, 5, 3, 2, 1, and the typical one is the second largest, so a single
  // extreme does not set it. Feedbacks from tick 0 count up to 59999 and have expired at 60000.
  EXPECT_EQ(handler.GetBurstLength(59999).value().typical, 5);
  EXPECT_FALSE(handler.GetBurstLength(60000));

  for (int i = 0; i < 55; ++i) handler.FeedbackReceived({}, 0, false);
  EXPECT_EQ(handler.GetBurstLength(0).value().largest, 9);
  // Five bursts and 55 zeros make 60 feedbacks. The 61st drops the oldest, the 9, and among the 60
  // left the typical burst is the fourth largest.
  handler.FeedbackReceived({}, 0, false);
  EXPECT_EQ(handler.GetBurstLength(0).value().largest, 5);
  EXPECT_EQ(handler.GetBurstLength(0).value().typical, 1);
}

TEST(FecFeedbackHandler, JudgesFecByWhetherItMoreThanHalvesTheLoss) {
  // The verdict rests on the history, not on the latest row. The fourth row merely halves its
  // loss, yet two of three lossy rows went down to 4; the fifth makes that two of four, and the
  // sixth three of five.
  const struct {
    uint8_t before, after;
    FecEffect effect;
  } steps[] = {
      {10, 4, FecEffect::Undecided}, {0, 0, FecEffect::Undecided},    {10, 4, FecEffect::Undecided},
      {10, 5, FecEffect::Effective}, {10, 5, FecEffect::Ineffective}, {10, 4, FecEffect::Effective},
  };
  CFecFBHandler handler;
  for (const auto& s : steps) {
    handler.FeedbackReceived({100, s.before, s.after}, 0, false);
    EXPECT_EQ(handler.IsFecTakingEffect(), s.effect) << &s - steps;
  }
  handler.Reset();
  EXPECT_EQ(handler.IsFecTakingEffect(), FecEffect::Undecided);
}

TEST(FecFeedbackHandler, TracesItsLossBytesAsFractionsOf255) {
  CFecFBHandler handler;
  handler.SetLogPrefix("video");
  // The text expected below ends at "this=" because the address after it differs from run to run.
  const test::TraceCapture trace;
  handler.FeedbackReceived({.rtpPkt = 100,
                            .lossBeforeRec = 80,
                            .lossAfterRec = 182,
                            .maxBurst = 2,
                            .fecPkt = 7,
                            .fecLoss = 131},
                           0, false);
  // 131 / 255 = 0.5137254..., 80 / 255 = 0.3137254..., 182 / 255 = 0.7137254...
  EXPECT_EQ(trace.Count("video [rsfec] CFecFBHandler::FeedbackReceived, rtpPkt=100, fecPkt=7, "
                        "maxBurst=2, fecLoss=0.513725, lossBeforeRec=0.313725, "
                        "lossAfterRec=0.713725, lossFixedCount=2 this="),
            1U);
}

TEST(FecFeedbackHandler, WaitsForLossFreeSecondsOrFeedbacks) {
  CFecFBHandler handler;
  handler.SetLossIntervalToTurnOffFec(5000);
  // The later 999 does not shorten the wait, which lasts 6000 ms from the loss at 1000.
  handler.SetLossIntervalToTurnOffFec(999);
  EXPECT_FALSE(handler.IsTimeToTurnOffFEC(100000));

  handler.FeedbackReceived({.fecLoss = 1}, 1000, false);
  for (int i = 0; i < 5; ++i) handler.FeedbackReceived({}, 1000, false);
  EXPECT_FALSE(handler.IsTimeToTurnOffFEC(6999));
  EXPECT_TRUE(handler.IsTimeToTurnOffFEC(7000));
  // A sixth loss-free feedback ends the wait without any time passing.
  handler.FeedbackReceived({}, 1000, false);
  EXPECT_TRUE(handler.IsTimeToTurnOffFEC(1000));
}

TEST(AdaptationHandler, FollowsADowngradeToItsEnd) {
  // Under HOLD the downgrade is active at 5999 ms and over at 6000, whereas DRAIN or BLOCK keeps
  // it active at 10000. On UP, a loss of 0.0001 ends observing but 0.01 does not.
  const struct {
    uint32_t afterMs;
    BandwidthState state;
    float loss;
    bool observing, active;
  } cases[] = {
      {5999, BANDWIDTH_HOLD, 0, true, true},
      {6000, BANDWIDTH_HOLD, 0, true, false},
      {10000, BANDWIDTH_HOLD, 0, false, false},
      {10000, BANDWIDTH_DRAIN, 0, false, true},
      {10000, BANDWIDTH_BLOCK, 0.1f, true, true},
      {10000, BANDWIDTH_DOWN | ROLLBACK_TRIGGER, 0.1f, false, false},
      {100, BANDWIDTH_UP, 0.0001f, false, false},
      {100, BANDWIDTH_UP, 0.01f, true, false},
      {100, BANDWIDTH_ROLLBACK, 0.1f, false, false},
      {100, BANDWIDTH_DOWN | BANDWIDTH_HIGHESTLEVEL, 0.1f, true, false},
  };
  for (const auto& c : cases) {
    // Even the shortest gap of 100 ms puts the second feedback behind the wrap, so elapsed time
    // has to be an unsigned difference.
    const uint32_t startMs = UINT32_MAX - 50;
    CAdaptFBHandler handler;
    handler.FeedbackReceived({.lossRatio = 0.1f, .state = BANDWIDTH_DOWN}, startMs);
    handler.FeedbackReceived({.lossRatio = c.loss, .state = c.state}, startMs + c.afterMs);
    EXPECT_EQ(handler.IsObserving(), c.observing) << &c - cases;
    EXPECT_EQ(handler.IsDowngradeActive(), c.active) << &c - cases;
  }
}

TEST(DowngradeWatch, TracesInTheWordsOfItsOwner) {
  CAdaptFBHandler handler;
  handler.SetLogPrefix("video");
  const auto rtx = rtx::CreateKoviRtxCtrl(1);
  const test::TraceCapture trace;
  for (const uint32_t nowMs : {0, 250}) {
    handler.FeedbackReceived({0, 0, 0.5f, 8000, BANDWIDTH_DOWN}, nowMs);
    rtx->UpdateDowngrading({0, 0, 0.5f, 8000, BANDWIDTH_DOWN}, nowMs);
  }
  // Only rtx hears of this UP, so both lines with bandwidth=9000 are its own.
  rtx->UpdateDowngrading({0, 0, 0, 9000, BANDWIDTH_UP}, 3250);

  EXPECT_EQ(trace.Count("video [rsfec] CAdaptFBHandler::UpdateDowngrading, Observing started, s"),
            1U);
  EXPECT_EQ(trace.Count("video [rsfec] CAdaptFBHandler::UpdateDowngrading, started, state="), 1U);
  EXPECT_EQ(trace.Count(" [rtx] CKoviRtxCtrl::UpdateDowngrading, Observing, stopped, state="), 1U);
  EXPECT_EQ(trace.Count(", elapsedSec=3, loss ratio=0, bandwidth=9000 this="), 2U);
}

TEST(NetworkLossFilter, CreepsUntilALevelHasLasted) {
  NetworkLossFilter filter;
  for (int i = 0; i < 39; ++i) filter.Update(0.5f);
  EXPECT_NEAR(filter.Value(), 39 * 0.0025, 1e-6);
  filter.Update(0.5f);
  EXPECT_EQ(filter.Value(), 0.5f);

  // The first sample of a fall only ends the rise.
  for (int i = 0; i < 40; ++i) filter.Update(0);
  // The fall is proportional, 2.5 % a sample: 0.5 * 0.975^40 = 0.18162.
  EXPECT_NEAR(filter.Value(), 0.18162, 1e-5);
  filter.Update(0);
  EXPECT_EQ(filter.Value(), 0);
}

TEST(TrendEstimator, ExtendsALineWithinItsLimits) {
  rtx::CKoviLSMTrendEstimator trend(10, 1000);
  EXPECT_EQ(trend.CalculateEstimated(0), 10U);
  for (uint32_t i = 0; i < 9; ++i) trend.Update(100 + 32 * i, 256 * i);
  EXPECT_EQ(trend.CalculateEstimated(2048), 356U);
  trend.Update(388, 2304);
  // The line has passed 605 here, but the estimate made at 2048 is kept for 2000 ms. At 4048 it is
  // worked out anew as 606, and at 9000 the line's 1225 is cut to the limit of 1000.
  EXPECT_EQ(trend.CalculateEstimated(4047), 356U);
  EXPECT_EQ(trend.CalculateEstimated(4048), 100U + 4048 / 8);
  EXPECT_EQ(trend.CalculateEstimated(9000), 1000U);

  trend.Update(3, 10001);
  EXPECT_EQ(trend.CalculateEstimated(11000), 10U);
}

TEST(TrendEstimator, LeavesAnOutlierAside) {
  for (const uint32_t outlier : {0, 5, 9}) {
    // Limits this wide cannot hide a fit bent by the outlier. The tick wraps between the fifth and
    // the sixth sample.
    rtx::CKoviLSMTrendEstimator trend(0, UINT32_MAX);
    const uint32_t startMs = UINT32_MAX - 1000;
    for (uint32_t i = 0; i < 10; ++i) trend.Update(i == outlier ? 5000 : 100, startMs + 250 * i);
    EXPECT_EQ(trend.CalculateEstimated(startMs + 2500), 100U) << outlier;
  }
}

}  // namespace
}  // namespace kovi
