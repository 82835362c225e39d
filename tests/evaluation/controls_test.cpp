/*
 * Exercises the evaluator's building blocks one at a time, with no monitor or complete evaluator
 * around them. Most tests walk a table of inputs with exact results. Objects that keep history are
 * either renewed for each row or driven through one sequence, where every call depends on those
 * before it. Shifts, deferrals and probes get their time as a 32-bit tick argument that starts
 * just short of its wrap, so elapsed time has to come from unsigned differences.
 */
#include <gmock/gmock.h>

#include "evaluation/backoff_delay_controller.h"
#include "evaluation/congestion_control.h"
#include "evaluation/defer_downgrade_control.h"
#include "evaluation/downgrade_shift_control.h"
#include "evaluation/oscillation_damper.h"
#include "evaluation/padding_probe_trigger.h"
#include "evaluator_rig.h"
#include "support/trace_capture.h"

namespace lumo::test {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

// The new level mixes the old one with the midpoint of the current bandwidth and the receive rate,
// the latter capped at the former. On the way up the old level counts a quarter: 15360 / 4 + 90000
// * 3 / 4 = 71340. On the way down it counts three quarters: 100000 * 3 / 4 + 60000 / 4 = 90000. A
// cap at a multiple of the target follows, then the minimum. The last row would overflow if such
// sums were made in 32 bits.
TEST(CongestionControl, RaisesItsLevelReadilyAndLowersItSlowly) {
  const struct {
    bool isUdp;
    uint32_t level, current, target, recvRate, expected;
  } cases[] = {
      {true, 15360, 100000, 90000, 80000, 71340},
      {true, 20000, 100000, 90000, 500000, 80000},  // A higher receive rate does not count.
      {true, 100000, 70000, 50000, 50000, 90000},
      {true, 100000, 70000, 20000, 50000, 40000},   // Twice the target,
      {false, 100000, 70000, 20000, 50000, 80000},  // or four times on TCP.
      {true, 100000, 70000, 1000, 50000, 15360},
      {true, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX},
  };
  for (const auto& c : cases) {
    CongestionControl control(c.isUdp, c.level);
    // The last argument is the minimum: twice a target of 1000 is 2000, but the level stops at
    // 15360.
    control.AdjustCongestLevel(c.current, c.target, c.recvRate, 15360);
    EXPECT_EQ(control.CongestLevel(), c.expected);
  }
}

// Distance counts the same on both sides: 70000 and 130000 are both 30000 from the level of 100000
// and give 0.0405. Within the section the step is 0.01, and far away it reaches 0.15. Loss lowers
// it, on UDP down to 0.01 at a loss of 0.2, where TCP still gets 0.1. A section of 0 gives no step
// at all.
TEST(CongestionControl, StepsByTheDistanceFromItsLevel) {
  const struct {
    bool isUdp;
    float section;
    uint32_t bandwidth;
    float loss, step;
  } cases[] = {
      {true, 0.2f, 110000, 0, 0.01f},    {true, 0.2f, 130000, 0, 0.0405f},
      {true, 0.2f, 70000, 0, 0.0405f},   {true, 0.001f, 120000, 0, 0.1f},
      {true, 0.2f, 300000, 0, 0.15f},    {true, 0.2f, 300000, 0.05f, 0.1f},
      {true, 0.2f, 300000, 0.2f, 0.01f}, {false, 0.2f, 300000, 0.2f, 0.1f},
      {true, 0, 300000, 0, 0},
  };
  for (const auto& c : cases) {
    CongestionControl control(c.isUdp, 100000);
    control.SetSection(c.section);
    EXPECT_NEAR(control.GetAdjustmentRatio(c.bandwidth, c.loss), c.step, 1e-6) << c.bandwidth;
  }
}

/// Each swing is like the last, and earns one floor; the first has two.
void Swing(COscillationDamper& damper, int times, uint32_t ground, uint32_t roof) {
  for (int i = 0; i < times; ++i) {
    // The upgrade has to come first, because a downgrade with no upgrade before it sets no ground.
    damper.OnUp(roof);
    damper.OnDown(ground);
  }
}

// Overwrites its own copy of the bandwidths with the factor found after climbing to each. The
// climb is real: the damper keeps the last bandwidth as its roof for the next downgrade, so pass
// the values in ascending order.
std::vector<uint32_t> FactorsAt(COscillationDamper& damper, std::vector<uint32_t> bandwidths) {
  for (uint32_t& value : bandwidths) {
    damper.OnUp(value);
    value = damper.GetDampingFactor();
  }
  return bandwidths;
}

// Nine swings would earn ten floors, but the damper stops at its six. From 60000 to 100000 the
// floors end at 80000, 90000, 95000, 97500 and 98750, and each doubles the factor, from 1 to 32.
// Above the roof the same heights are mirrored, so 101250 still has 32 and 101251 has 16.
TEST(OscillationDamper, DampsTowardTheRoofOnFloorsThatHalve) {
  CExpopartitionDamper damper(6, 2);
  Swing(damper, 9, 60000, 100000);
  EXPECT_THAT(FactorsAt(damper, {80000, 80001, 95000, 95001, 97501, 98751, 100001, 101251, 102501,
                                 105001, 110001, 120001}),
              ElementsAre(1, 2, 4, 8, 16, 32, 32, 16, 8, 4, 2, 1));
}

// Three swings earn 2 + 1 + 1 = 4 floors, each 40000 / 4 = 10000 high. 70000 still belongs to the
// first floor and 70001 to the second; above the roof the factors fall again every 10000.
TEST(OscillationDamper, DampsTowardTheRoofOnEqualFloors) {
  CEquipartitionDamper damper(6, 2);
  Swing(damper, 3, 60000, 100000);
  EXPECT_THAT(FactorsAt(damper, {70000, 70001, 80001, 90001, 100001, 110001, 120001, 150000}),
              ElementsAre(1, 2, 4, 8, 8, 4, 2, 1));
}

// Five swings fill all six floors, and the move to the band from 270000 to 300000 leaves three of
// 10000 each, hence the changes after 280000 and 290000.
TEST(OscillationDamper, LosesFloorsWhenTheBandMovesAndForgetsOneThatIsUpsideDown) {
  CEquipartitionDamper damper(6, 2);
  damper.OnDown(1000);  // Before any upgrade, this is no ground.
  Swing(damper, 5, 60000, 100000);
  Swing(damper, 1, 270000, 300000);
  EXPECT_THAT(FactorsAt(damper, {280000, 280001, 299999}), ElementsAre(1, 2, 4));

  const TraceCapture trace(ZU_TRACE_WARNING);
  // The roof is now 299999, the last value of the climb above, so a ground of 400000 is upside
  // down. The damper resets, and every factor is 1 until it has learnt a new band.
  damper.OnDown(400000);
  EXPECT_THAT(FactorsAt(damper, {290000, 410000}), ElementsAre(1, 1));
  EXPECT_TRUE(trace.Has("m_dwMinValueDown = 400000, m_dwMaxValueUp = 299999. Reset oscillation"));
}

// A band of 1 divided among six floors gives a height of 0 in integers, and a climb from
// 3,000,000,000 to UINT32_MAX could wrap past the top. Either could keep a loop over the floors
// from ending, so the number of trace lines is bounded.
TEST(OscillationDamper, EndsItsClimbAboveAThinBandAndAtTheTopOfTheRange) {
  CEquipartitionDamper equal(6, 2);
  CExpopartitionDamper exponential(6, 2);
  for (COscillationDamper* damper : std::vector<COscillationDamper*>{&equal, &exponential}) {
    for (const uint32_t roof : {60001U, 3'000'000'000U}) {
      Swing(*damper, 9, 60000, roof);
      const TraceCapture trace;
      damper->OnUp(UINT32_MAX);
      EXPECT_LT(trace.Count("UpdateDampingFactor"), 100U);
      if (roof == 60001) {
        EXPECT_EQ(damper->GetDampingFactor(), 1U);
      }
      // Ends the climb to UINT32_MAX with a downgrade, so that the swings for the next roof start
      // from the ground.
      damper->OnDown(60000);
    }
  }
}

// The excess of 300000 over the target loses a quarter, 75000, then the remaining 225000 loses
// half, and the last shift takes the rest. At 3999 ms no level has come back yet, since each takes
// four seconds.
TEST(ShiftControl, TakesAQuarterAHalfAndTheRestAndRecoversWithTime) {
  CDowngradeShiftControl control;
  EXPECT_EQ(control.GetBandwidthEstimation(kStartMs, 400000, 100000), 325000U);
  EXPECT_EQ(control.GetBandwidthEstimation(kStartMs + 3999, 325000, 100000), 212500U);
  // The fields are the milliseconds since the previous shift, the size of this one in bits (112500
  // bytes * 8), and the level reached.
  EXPECT_THAT(control.GetShiftInfo(), FieldsAre(3999, 900000, 2));
  // A target above the bandwidth is returned as it is and does not count as the bottom.
  EXPECT_EQ(control.GetBandwidthEstimation(kStartMs + 4000, 100, 200), 200U);
  EXPECT_FALSE(control.IsAtBottom());
  EXPECT_EQ(control.GetBandwidthEstimation(kStartMs + 5000, 212500, 100000), 100000U);
  EXPECT_TRUE(control.IsAtBottom());

  // Eight seconds take two levels back, and the shift adds one.
  EXPECT_EQ(control.GetBandwidthEstimation(kStartMs + 13000, 400000, 100000), 250000U);
}

// With n levels the first shift takes 1 / 2^(n-1) of the excess: a quarter for three, all of it
// for one. No levels behave like one. From 33 levels on, the exponent is no longer a valid shift
// of a 32-bit value, and the result has to be no change.
TEST(ShiftControl, GoesStraightToATargetThatIsNearAndCopesWithAnyNumberOfLevels) {
  const struct {
    uint32_t levels, bandwidth, target, result;
    bool atBottom;
  } cases[] = {
      {3, 300000, 250000, 250000, true},   {3, 400000, 200000, 350000, false},
      {1, 400000, 100000, 100000, true},   {0, 400000, 100000, 100000, true},
      {33, 400000, 100000, 400000, false}, {UINT32_MAX, 400000, 100000, 400000, false},
  };
  for (const auto& c : cases) {
    CDowngradeShiftControl control(c.levels);
    EXPECT_EQ(control.GetBandwidthEstimation(kStartMs, c.bandwidth, c.target), c.result)
        << c.levels;
    EXPECT_EQ(control.IsAtBottom(), c.atBottom) << c.levels;
  }
}

// The round trip given to the first call decides when the second is due; the 0 in the second call
// has no say in that. The wait ends after 600 ms however long the round trip is, and with a single
// level there is none. Adding afterMs to UINT32_MAX - 50 wraps the tick.
TEST(ShiftControl, WaitsForTheRoundTripOfThePreviousCall) {
  const struct {
    uint32_t levels, rttMs, afterMs;
    bool due;
  } cases[] = {{3, 101, 100, false},
               {3, 100, 100, true},
               {3, 5000, 599, false},
               {3, 5000, 600, true},
               {1, 5000, 0, true}};
  for (const auto& c : cases) {
    CDowngradeShiftControl control(c.levels);
    EXPECT_TRUE(control.IsTimeToShift(UINT32_MAX - 50, c.rttMs));
    control.GetBandwidthEstimation(UINT32_MAX - 50, 400000, 100000);
    EXPECT_EQ(control.IsTimeToShift(UINT32_MAX - 50 + c.afterMs, 0), c.due) << c.afterMs;
  }
}

/// Starts at the bottom of its shifts.
struct DeferControl : testing::Test {
  CDeferDowngradeControl control;

  // A drop of 50000 is near enough to be taken in one shift, which leaves the control at the
  // bottom, where deferring can begin.
  DeferControl() { EXPECT_EQ(Estimate(0, 999999, 300000, 250000), 250000U); }

  uint32_t Estimate(uint32_t atMs, uint32_t recvRate, uint32_t bandwidth, uint32_t target) {
    control.UpdateMetrics({.recvRate = recvRate});
    return control.GetBandwidthEstimation(kStartMs + atMs, bandwidth, target);
  }
};

// From the bottom a drop of 37499 is taken at once, but one of 37500 is held for five seconds,
// from 1000 to 6000. The outcome is 95 % of the best receive rate heard meanwhile, 120000 * 0.95 =
// 114000, although the target is 80000.
TEST_F(DeferControl, SitsOutALargeDropAndSettlesBelowTheBestReceiveRate) {
  EXPECT_EQ(Estimate(500, 999999, 250000, 212501), 212501U);
  EXPECT_EQ(Estimate(1000, 100000, 200000, 162500), 200000U);
  EXPECT_FALSE(control.IsAtBottom());
  control.UpdateMetrics({.recvRate = 120000});
  EXPECT_EQ(Estimate(5999, 90000, 200000, 80000), 200000U);
  // A call without a drop leaves the deferral running; otherwise the next line would begin a new
  // one and return 200000.
  EXPECT_EQ(Estimate(6000, 90000, 200000, 200000), 200000U);
  EXPECT_EQ(Estimate(6000, 90000, 200000, 80000), 114000U);
  EXPECT_THAT(control.GetShiftInfo(), FieldsAre(5500, 86000 * 8, 1));
  EXPECT_TRUE(control.IsAtBottom());
}

// After a minute without a call the old deferral no longer counts, nor does its receive rate of
// 190000. The new one ends at 66000 with 80000 * 0.95 = 76000, as the target is above the best
// receive rate of 60000.
TEST_F(DeferControl, StartsAStaleDeferralOverAndDropsOneAtAnUpgrade) {
  EXPECT_EQ(Estimate(1000, 190000, 200000, 80000), 200000U);
  EXPECT_EQ(Estimate(61000, 60000, 200000, 80000), 200000U);
  EXPECT_EQ(Estimate(66000, 60000, 200000, 80000), 76000U);

  EXPECT_EQ(Estimate(67000, 60000, 400000, 80000), 400000U);
  // Without the reset the drop would still be held at 400000. Now the shifts begin anew with a
  // quarter of 320000.
  control.Reset();
  EXPECT_EQ(Estimate(68000, 60000, 400000, 80000), 320000U);
}

struct ProbeTrigger : testing::Test {
  CPaddingProbeTrigger trigger{100000};
  uint32_t nowMs = kStartMs;

  ProbeTrigger() { trigger.SetPacingRequested(true); }

  // Asks once a second and leaves nowMs at the moment the probe starts, so calls can follow one
  // another. The limit of 1000 lets a trigger that never fires fail the test instead of hanging
  // it.
  uint32_t SecondsUntilItProbes() {
    uint32_t seconds = 0;
    for (; seconds < 1000 && !trigger.AdjustPacingWhenUp(nowMs, BANDWIDTH_UP, true); ++seconds) {
      nowMs += 1000;
    }
    return seconds;
  }

  std::vector<uint32_t> PausesAfterFailures(size_t count, bool lowBandwidth) {
    std::vector<uint32_t> pauses;
    while (pauses.size() < count) {
      // Ends the running probe as a failure, so a probe should be running when this is called.
      trigger.ResetPacingParams(nowMs, lowBandwidth);
      pauses.push_back(SecondsUntilItProbes());
    }
    return pauses;
  }
};

// The move from 100000 to 110000 starts a wait of 12 seconds. After that each failure doubles the
// pause, from 20 seconds up to 120.
TEST_F(ProbeTrigger, WaitsForASteadyBandwidthAndEverLongerAfterFailures) {
  EXPECT_FALSE(trigger.AdjustPacingWhenUp(nowMs, BANDWIDTH_UP, /*allowed=*/false));
  trigger.TrackBandwidth(nowMs, 110000);
  EXPECT_EQ(SecondsUntilItProbes(), 12U);
  EXPECT_THAT(PausesAfterFailures(5, false), ElementsAre(20, 40, 80, 120, 120));

  // A probe that was no longer needed has not failed.
  trigger.SetPacingRequested(false);
  EXPECT_TRUE(trigger.AdjustPacingWhenUp(nowMs, BANDWIDTH_UP, true));
  EXPECT_FALSE(trigger.IsProbing());
  trigger.SetPacingRequested(true);
  EXPECT_EQ(SecondsUntilItProbes(), 0U);
  EXPECT_THAT(PausesAfterFailures(1, false), ElementsAre(20));
}

// The fourth pause is 20, so the three early retries do not count towards the doubling. The eighth
// failure comes 290 seconds after the first and still waits 120; the ninth, at 410 seconds, is in
// a new window and retries early again.
TEST_F(ProbeTrigger, RetriesEarlyAtALowBandwidthThreeTimesInAWindow) {
  EXPECT_EQ(SecondsUntilItProbes(), 0U);
  EXPECT_THAT(PausesAfterFailures(9, true), ElementsAre(10, 10, 10, 20, 40, 80, 120, 120, 10));
}

TEST_F(ProbeTrigger, SpacesOnlyTheLargeStepsOfAProbe) {
  EXPECT_TRUE(trigger.IsTimeToAdjust(nowMs, true, 0.2f, 40000));
  EXPECT_TRUE(trigger.IsTimeToAdjust(nowMs, true, 0.2f, 40000));
  // Called only to start the probe, since steps outside a probe are not spaced, as the two calls
  // above show.
  SecondsUntilItProbes();
  const struct {
    bool isUdp;
    float gain;
    uint32_t level, spacingMs;
  } cases[] = {{true, 0.15f, 30721, 700},
               {true, 0.14f, 30721, 500},
               {false, 0.2f, 30721, 500},
               {true, 0.2f, 30720, 0},
               {true, 0.01f, 40000, 0}};
  for (const auto& c : cases) {
    // Each row is timed from the step that ended the row before it, so the rows cannot be
    // reordered freely.
    const uint32_t lastStepMs = nowMs;
    while (!trigger.IsTimeToAdjust(nowMs, c.isUdp, c.gain, c.level)) ++nowMs;
    EXPECT_EQ(nowMs - lastStepMs, c.spacingMs);
  }
}

struct DelayController : testing::Test {
  static constexpr BandwidthState kBackedOff = BANDWIDTH_BACKOFF_DELAY_CONTROLLER;

  CBackoffDelayController controller;
  BandwidthState state = BANDWIDTH_HOLD;

  Decision Hear(const NetworkMonitorReport& report) { return Update(0, &report); }
  Decision Update(float silenceSec, const NetworkMonitorReport* report = nullptr) {
    // The controller writes its verdict into state, which is why the result is put together only
    // after the call.
    const uint32_t bandwidth = controller.Update(silenceSec, report, 200000, 15360, state);
    return {state, bandwidth};
  }
};

// Nothing happens until the controller is enabled. An enormous round trip ends at the minimum of
// 15360, and a cut that would still be above the current 200000 is no back-off.
TEST_F(DelayController, CutsTheReceiveRateLinearlyWithinTheRange) {
  EXPECT_EQ(Hear({.recvRate = 100000, .rtt = 600}), Decision({0, 200000}));
  controller.SetParams({.enabled = 1});
  EXPECT_EQ(Hear({.recvRate = 100000, .rtt = 600}), Decision({kBackedOff, 99800}));
  EXPECT_EQ(Hear({.recvRate = 100000, .rtt = 499}), Decision({0, 200000}));
  EXPECT_EQ(Hear({.recvRate = 100000, .rtt = UINT32_MAX}), Decision({kBackedOff, 15360}));
  EXPECT_EQ(Hear({.recvRate = 900000, .rtt = 600}), Decision({0, 200000}));
}

// Two seconds of silence cost a fifth in both cases: 80000 out of the receive rate of 100000, but
// 160000 out of the current 200000 once the lowest round trip has moved from 125 to 100.
TEST_F(DelayController, BacksOffWithSilenceFromTheReceiveRateUntilABaseHasMoved) {
  controller.SetParams({.mode = 1, .enabled = 1});
  EXPECT_EQ(Hear({.recvRate = 100000, .rtt = 125}), Decision({0, 200000}));
  EXPECT_EQ(Update(0.5f), Decision({0, 200000}));
  EXPECT_EQ(Update(1.125f), Decision({kBackedOff, 87500}));
  EXPECT_EQ(Update(2), Decision({kBackedOff, 80000}));

  EXPECT_EQ(Hear({.recvRate = 100000, .rtt = 100}), Decision({0, 200000}));
  EXPECT_EQ(Update(2), Decision({kBackedOff, 160000}));
}

// With the queueing delay watched, an unchanged 100 means no excess and no back-off, and 850 means
// a smaller one than the round trip's. At 3000 the round trip has the smaller excess, so the
// result equals that of the first row.
TEST_F(DelayController, BacksOffWithTheSmallerExcessOfTheDelaysThatItWatches) {
  // Each base creeps up by a thousandth of the rise: 1000 ms is an excess of 0.999 s.
  const struct {
    uint8_t useQdelay;
    uint32_t qdelay, bandwidth;
  } cases[] = {{0, 100, 90020}, {1, 100, 200000}, {1, 850, 95015}, {1, 3000, 90020}};
  for (const auto& c : cases) {
    // The bases outlive a report, so each row needs a new controller and a first report that sets
    // both to 100.
    controller = {};
    controller.SetParams({.mode = 1, .useQdelay = c.useQdelay, .enabled = 1});
    Hear({.recvRate = 100000, .qdelay = 100, .rtt = 100});
    EXPECT_NEAR(Hear({.recvRate = 100000, .qdelay = c.qdelay, .rtt = 1100}).bandwidth, c.bandwidth,
                1);
  }
}

}  // namespace
}  // namespace lumo::test
