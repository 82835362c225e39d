/*
 * Checks how loss that downgrades cannot cure is recognised, and how a failed probe is undone. The
 * first group feeds a whole evaluator: a loss downgrade starts a detection, the reports of the
 * next 30 s decide whether it helped, and if not, the old bandwidth returns and further changes
 * are held. The second group calls CUDPLossRollback directly, where Process names the action and
 * RestoreSnapshot then yields the bandwidth to return to. Both depend on the order of the calls,
 * since each report is judged against those before it.
 */
#include <gmock/gmock.h>

#include "evaluation/udp_loss_rollback.h"
#include "evaluator_rig.h"
#include "support/trace_capture.h"

namespace lumo::test {
namespace {

// A refused change shows as this state with an unchanged bandwidth: it has neither the up nor the
// down bit.
constexpr BandwidthState kHeld = BANDWIDTH_REACH_MAX;
constexpr BandwidthState kRolledBack = BANDWIDTH_ROLLBACK | BANDWIDTH_REACH_MAX;

NetworkMonitorReport Lossy(float loss) {
  return {.recvRate = 400000, .sendRate = 500000, .lossRate = loss, .smoothedLossRate = loss};
}

/// A UDP evaluator at 400000 whose every downgrade takes 5 %.
struct LossyRig : EvaluatorRig {
  explicit LossyRig(uint32_t bandwidth = 400000) : EvaluatorRig(bandwidth) {}

  /// Reports one congestion, and 20 % of loss up to the end of the detection.
  Decision Detect() {
    // The downgrade starts the detection. The reports that follow, a second apart, run to 31 s,
    // one step past its end at 30 s, so the returned decision shows what holds afterwards.
    Feed(kLossDown, Lossy(0.2f));
    for (int second = 1; second <= 30; ++second) Feed(BANDWIDTH_HOLD, Lossy(0.2f), 1000);
    return Feed(BANDWIDTH_HOLD, Lossy(0.2f), 1000);
  }

  // Asks by feeding a real report, so the question itself can change the evaluator's state.
  bool MayGoUp(float loss) { return Feed(BANDWIDTH_UP, Lossy(loss)).state & BANDWIDTH_UP; }

  // The reports are 10 ms apart, so even 20 of them span just 200 ms and cannot reach the 15 s or
  // 30 s marks of a detection.
  int CountDowngrades(BandwidthState state, int reports) {
    int downgrades = 0;
    while (reports-- > 0) downgrades += (Feed(state, Lossy(0.2f), 10).state & BANDWIDTH_DOWN) != 0;
    return downgrades;
  }
};

TEST(InherentLoss, TakesBackDowngradesThatDidNotHelpAndThenHolds) {
  const TraceCapture trace(ZU_TRACE_INFO);
  LossyRig rig;
  // 5 % off 400000 is 380000. A second loss downgrade is held at 14999 ms and let through at 15000
  // ms, giving 361000, and at 30000 ms the verdict restores 400000.
  EXPECT_EQ(rig.Feed(kLossDown, Lossy(0.2f)).bandwidth, 380000U);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, Lossy(0.2f), 1000), Decision({kHeld, 380000}));
  EXPECT_EQ(rig.Feed(kLossDown, Lossy(0.2f), 13999), Decision({kHeld, 380000}));
  EXPECT_EQ(rig.Feed(kLossDown, Lossy(0.2f), 1).bandwidth, 361000U);
  EXPECT_EQ(rig.Feed(kLossDown, Lossy(0.2f), 14999), Decision({kHeld, 361000}));
  EXPECT_EQ(rig.Feed(kLossDown, Lossy(0.2f), 1), Decision({kRolledBack, 400000}));
  EXPECT_TRUE(
      trace.Has("lossy link, rollback, median loss = 0.200000, "
                "m_adjustSnapshot.m_bandwidth = 3200000 this="));

  // Once the loss is taken as a property of the link, it no longer brings the bandwidth down, and
  // the bandwidth may not go up either.
  EXPECT_EQ(rig.Feed(kLossDown, Lossy(0.2f)), Decision({kHeld, 400000}));
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, Lossy(0.2f)), Decision({kHeld, 400000}));
}

TEST(InherentLoss, KeepsDowngradesThatMadeTheLossLowOrHalvedIt) {
  // A loss of 0.05 counts as low despite a peak of 0.5. A loss of 0.1 is half of the former 0.2
  // and passes with a peak of 0.2, but not with 0.21, and 0.11 is too much.
  const struct {
    float loss, peak;
    bool helped;
  } cases[] = {{0.05f, 0.5f, true}, {0.1f, 0.2f, true}, {0.1f, 0.21f, false}, {0.11f, 0, false}};
  for (const auto& c : cases) {
    LossyRig rig;
    rig.Feed(kLossDown, Lossy(0.2f));
    rig.Feed(BANDWIDTH_HOLD, Lossy(1), 149);  // Too early to count.
    // The delay trigger lets a second downgrade through at 150 ms, where loss alone would have to
    // wait. That makes 361000 the value to keep.
    rig.Feed(kLossDown | DELAY_TRIGGER, Lossy(0.2f), 1);
    for (const float loss : {c.loss, c.peak}) rig.Feed(BANDWIDTH_HOLD, Lossy(loss), 1000);
    // 149 + 1 + 1000 + 1000 + 27850 is 30000 ms, exactly the end of the detection.
    EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD, Lossy(c.loss), 27850).bandwidth,
              c.helped ? 361000U : 400000U);
    EXPECT_EQ(rig.MayGoUp(c.loss), c.helped) << c.loss;
  }
}

TEST(InherentLoss, LimitsTheDowngradesOfADetectionAndThenEndsItEarly) {
  LossyRig rig;
  // The delay trigger avoids the wait between downgrades, so what stops them after 11 is their
  // number and not the time.
  EXPECT_EQ(rig.CountDowngrades(kLossDown | DELAY_TRIGGER, 20), 11);
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD, Lossy(0.2f)).state, kHeld);
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD, Lossy(0.2f)).state, kHeld);
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD, Lossy(0.2f)), Decision({kRolledBack, 400000}));

  // Detection begins at 62500: there one downgrade passes and the next four are held, while one
  // unit lower all five go through.
  EXPECT_EQ(LossyRig(62500).CountDowngrades(kLossDown, 5), 1);
  EXPECT_EQ(LossyRig(62499).CountDowngrades(kLossDown, 5), 5);

  // Four halvings fit between 460800 and 15360, and the first downgrade counts twice.
  LossyRig coarse;
  coarse.Set(OPT_MAX_DEC_STEP, 0.5f);
  EXPECT_EQ(coarse.CountDowngrades(kLossDown | DELAY_TRIGGER, 20), 3);
}

TEST(InherentLoss, IsNotLookedForAtTheMinimumOrWhenSwitchedOff) {
  LossyRig atMinimum(15360);
  atMinimum.Feed(kLossDown, Lossy(0.2f));
  // No detection was started at the minimum, so the same loss does not stand in the way of an
  // upgrade.
  EXPECT_TRUE(atMinimum.MayGoUp(0.2f));

  LossyRig off;
  off.Set(OPT_INHERENT_LOSS_DETECT, uint8_t{0});
  EXPECT_EQ(off.CountDowngrades(kLossDown, 20), 20);
}

TEST(InherentLoss, LetsGoWhenTheLossGrowsOrVanishesOrTheDelayRises) {
  // Against an inherent loss of 0.05 the hold ends at 0.3 but not at 0.2, and at 0.002 but not at
  // 0.0021. A rising delay ends it even at the same loss, whereas a state that reports rising loss
  // does not.
  const struct {
    float inherent;
    BandwidthState state;
    float loss;
    bool letsGo;
  } cases[] = {
      {0.05f, BANDWIDTH_HOLD, 0.3f, true},           {0.05f, BANDWIDTH_HOLD, 0.2f, false},
      {0.5f, BANDWIDTH_HOLD, 0.75f, false},          {0.05f, BANDWIDTH_HOLD, 0.002f, true},
      {0.05f, BANDWIDTH_HOLD, 0.0021f, false},       {0.05f, BANDWIDTH_RTT_INC, 0.05f, true},
      {0.05f, BANDWIDTH_LOSS_RATE_INC, 0.05f, false}};
  for (const auto& c : cases) {
    LossyRig rig;
    rig.Detect();
    rig.Feed(BANDWIDTH_HOLD, Lossy(c.inherent));
    rig.Feed(c.state, Lossy(c.loss));
    // Asks with the inherent loss, so that this last report is not itself the change that ends the
    // hold.
    EXPECT_EQ(rig.MayGoUp(c.inherent), c.letsGo) << "case " << &c - cases;
  }
}

TEST(InherentLoss, IsForgottenOnAResetAndWhenSwitchedOff) {
  for (const bool switchOff : {false, true}) {
    LossyRig rig;
    rig.Detect();
    rig->EnableProbing(true, rig.nowMs);
    // Either way must drop the finding. Otherwise the upgrade below would come back as a held
    // state, without the probing bit.
    switchOff ? rig.Set(OPT_INHERENT_LOSS_DETECT, uint8_t{0}) : rig->ResetInherentLossDetector();
    EXPECT_EQ(rig.Feed(BANDWIDTH_UP, Lossy(0.2f), 12000).state, BANDWIDTH_UP | BANDWIDTH_PROBING);
  }
}

TEST(InherentLoss, RestoresOnlyWhatItMayAndHas) {
  LossyRig forbidden;
  forbidden.Set(OPT_BANDWIDTH_ROLLBACK, uint8_t{0});
  // Without permission to roll back, the verdict still stands: the bandwidth stays at 380000 and a
  // further loss downgrade is refused.
  EXPECT_EQ(forbidden.Detect(), Decision({kHeld, 380000}));
  EXPECT_EQ(forbidden.CountDowngrades(kLossDown, 1), 0);

  // Begins after the first rig is done, so the count of warnings below belongs to the second rig.
  const TraceCapture trace(ZU_TRACE_WARNING);
  LossyRig withoutSnapshot;
  withoutSnapshot.Set(OPT_SNAPSHOT_SIZE, 0U);
  withoutSnapshot.Feed(kLossDown, Lossy(0.2f));
  // The samples of the first 30 s are dropped, so the verdict waits for a fresh one.
  EXPECT_EQ(withoutSnapshot.Feed(kLossDown, Lossy(0.2f), 30000).state, kHeld);
  EXPECT_EQ(withoutSnapshot.Feed(kLossDown, Lossy(0.2f), 150), Decision({kRolledBack, 400000}));
  EXPECT_EQ(trace.Count("No history list"), 2U);
  // A congestion level of 0 would allow only the smallest step.
  EXPECT_EQ(withoutSnapshot.Feed(BANDWIDTH_UP, Lossy(0)).bandwidth, 460000U);
}

using Action = CUDPLossRollback::Action;

TEST(LossRollback, HoldsOnLossDuringAProbeAndThenRollsBack) {
  constexpr Action kNone = Action::None, kHold = Action::Hold, kBack = Action::Rollback;
  // With a normal loss of 0 the second 0.021 in a row rolls back, but a 0.02 in between breaks the
  // run. With 0.01 it takes four reports of 0.035. When enabled, 0.06 after 0.07 is still held,
  // where otherwise it is let go.
  const struct {
    float normalLoss;
    bool enabled;
    std::vector<float> losses;
    std::vector<Action> actions;
  } cases[] = {
      {0, false, {0.021f, 0.021f}, {kHold, kBack}},
      {0, false, {0.021f, 0.02f, 0.021f, 0.001f}, {kHold, kNone, kHold, Action::Snapshot}},
      {0.01f, false, {0.035f, 0.035f, 0.035f, 0.035f}, {kHold, kHold, kHold, kBack}},
      {0.01f, false, {0.07f, 0.06f}, {kHold, kNone}},
      {0.01f, true, {0.07f, 0.06f, 0.045f}, {kHold, kHold, kNone}},
      {0.1f, true, {0.2f, 0.5f, 0.41f, 0.39f}, {kNone, kHold, kHold, kNone}},
  };
  for (const auto& c : cases) {
    CUDPLossRollback rollback;
    rollback.Enable(c.enabled);
    // The call outside a probe sets the normal loss and leaves a snapshot at 100000, without which
    // there would be nothing to roll back to.
    EXPECT_EQ(rollback.Process(false, c.normalLoss, 100000, 100000, BANDWIDTH_UP),
              Action::Snapshot);
    std::vector<Action> actions;
    for (const float loss : c.losses) {
      actions.push_back(rollback.Process(true, loss, 100000, 120000, BANDWIDTH_UP));
    }
    EXPECT_EQ(actions, c.actions) << "case " << &c - cases;
  }
}

TEST(LossRollback, GoesBackToTheNewestSnapshotThatIsWellBelow) {
  // The snapshots are 50000, 100000, 120000 and 130000. From 140000 it goes back to 130000; from
  // 120000 the equal snapshot is passed over for 100000, and a receive rate of 70000 lowers that
  // further. The cuts by loss are 104000 * 0.9375 * 0.95 = 92625 and, at the limit, 104000 * 0.85
  // = 88400.
  const struct {
    float snapshotLoss;
    uint32_t bandwidth, recvRate;
    float loss;
    uint32_t restored;
  } cases[] = {
      {0, 140000, 200000, 0.1f, 130000},
      {0, 120000, 200000, 0.1f, 100000},
      {0, 120000, 70000, 0.1f, 70000},
      {0.5f, 120000, 40000, 0.6f, 40000},
      {1, 120000, 40000, 1, 0},
      {0.5f, 120000, 1U << 31, 0.6f, 50000},
      // With none well below, it cuts by the loss, but by no more than 15 %.
      {0, 104000, 200000, 0.0625f, 92625},
      {0, 104000, 200000, 0.5f, 88400},
  };
  for (const auto& c : cases) {
    CUDPLossRollback rollback;
    for (const uint32_t bandwidth : {50000U, 100000U, 120000U, 130000U}) {
      rollback.Process(false, c.snapshotLoss, bandwidth, bandwidth, BANDWIDTH_UP);
    }
    EXPECT_EQ(rollback.Process(true, c.loss, c.recvRate, c.bandwidth, BANDWIDTH_LOSS_RATE_INC),
              Action::Rollback);
    // Keeping the snapshot makes the next call give the same answer. The second call uses it up,
    // so in the row of 140000 the third finds the one before it, 120000.
    EXPECT_EQ(rollback.RestoreSnapshot(/*keepSnapshot=*/true), c.restored);
    EXPECT_EQ(rollback.RestoreSnapshot(/*keepSnapshot=*/false), c.restored);
    EXPECT_EQ(rollback.RestoreSnapshot(false), c.bandwidth == 140000 ? 120000U : 0U);
  }
}

TEST(LossRollback, ForgetsItsSnapshotsAtADowngrade) {
  CUDPLossRollback rollback;
  rollback.Process(false, 0.01f, 100000, 100000, BANDWIDTH_UP);
  EXPECT_EQ(rollback.Process(true, 0.5f, 100000, 120000, BANDWIDTH_PROBING), Action::None);
  EXPECT_EQ(rollback.Process(true, 0.5f, 100000, 120000, kDelayDown), Action::None);
  EXPECT_EQ(rollback.MedianLoss(), 0);
  // A loss of 0.5 in a probe would otherwise call for a rollback. With the history gone it is
  // recorded as a new starting point.
  EXPECT_EQ(rollback.Process(true, 0.5f, 100000, 120000, BANDWIDTH_LOSS_RATE_INC),
            Action::Snapshot);
}

}  // namespace
}  // namespace lumo::test
