/*
 * Drives a complete evaluator through EvaluatorRig and checks the state and bandwidth that reach
 * its sink. The tests cover downgrades on TCP and UDP, upgrades and their limits, the life of a
 * probe, and holding, and they end with a random run that checks only the range. Each Feed
 * advances the tick before it reports, by 250 ms unless told otherwise, so the spacing of steps
 * depends on the sequence of calls. The expected numbers are exact and follow from the bandwidth
 * that the previous decision left.
 */
#include <limits>
#include <random>

#include <gmock/gmock.h>

#include "evaluator_rig.h"
#include "support/trace_capture.h"

namespace lumo::test {
namespace {

constexpr BandwidthState kAtMax = BANDWIDTH_REACH_MAX;
constexpr BandwidthState kBottom = BANDWIDTH_HIGHESTLEVEL;
constexpr BandwidthState kProbeUp = BANDWIDTH_UP | BANDWIDTH_PROBING;
constexpr BandwidthState kProbeFailed = BANDWIDTH_DOWN | ROLLBACK_TRIGGER;
constexpr NetworkMonitorReport kBusy{.recvRate = 400000, .sendRate = 400000};

// The aim is 95 % of a rate: 95000 from the receive rate of 100000, or 85500 from the send rate of
// 90000 when that is the higher. A receive rate beyond all bounds does not turn the downgrade into
// a rise. At the minimum nothing is left to cut, and the decision is reported as
// BANDWIDTH_REACH_MAX.
TEST(TcpDowngrade, FollowsTheReceiveRateButNotBelowWhatIsSent) {
  const struct {
    uint32_t bandwidth, recvRate, sendRate;
    Decision decision;
  } cases[] = {
      {100000, 100000, 50000, {kDelayDown, 95000}}, {100000, 50000, 50000, {kDelayDown, 82272}},
      {100000, 50000, 90000, {kDelayDown, 85500}},  {100000, UINT32_MAX, 0, {kDelayDown, 100000}},
      {16000, 0, 0, {kDelayDown, 15360}},           {15360, 0, 0, {kAtMax, 15360}},
  };
  for (const auto& c : cases) {
    EvaluatorRig rig(c.bandwidth, ConnectionType::Tcp);
    EXPECT_EQ(rig.Feed(kDelayDown, {.recvRate = c.recvRate, .sendRate = c.sendRate}), c.decision);
  }
}

// A run that has lasted 3000 ms, or that ends in a downgrade, falls to 95 % of its median send
// rate. In the first run the rates are 70000, 100000, 120000 and 300000; the lower of the middle
// two counts, which gives 95000. Two blocks are too few, even 3000 ms apart.
TEST(TcpDowngrade, FallsToTheMedianSendRateOfARunOfBlocks) {
  constexpr BandwidthState kBlock = BANDWIDTH_BLOCK;
  struct Step {
    BandwidthState state;
    uint32_t afterMs, sendRate;
    Decision decision;
  };
  const std::vector<Step> runs[] = {
      // One that lasts,
      {{kBlock, 1000, 120000, {kBlock, 361000}},
       {kBlock, 1999, 70000, {kBlock, 342950}},
       {kBlock, 1, 300000, {kBlock | kBottom, 95000}}},
      // one with too few blocks,
      {{kBlock, 3000, 100000, {kBlock, 361000}}},
      // one that ends in a downgrade,
      {{kDelayDown, 250, 300000, {kDelayDown | kBottom, 95000}}},
      // and one that ends well.
      {{BANDWIDTH_UP, 250, 0, {BANDWIDTH_UP | kAtMax, 380000}},
       {kDelayDown, 250, 100000, {kDelayDown, 361000}}},
  };
  for (const auto& run : runs) {
    EvaluatorRig rig(400000, ConnectionType::Tcp);
    EXPECT_EQ(rig.Feed(kBlock, {.recvRate = 400000, .sendRate = 100000}).bandwidth, 380000U);
    for (const Step& step : run) {
      // Reporting the last bandwidth as received makes an ordinary step a cut of 5 %: 380000,
      // 361000, 342950. A fall to the median stands out against that.
      const NetworkMonitorReport report{.recvRate = rig.sink.last.bandwidth,
                                        .sendRate = step.sendRate};
      EXPECT_EQ(rig.Feed(step.state, report, step.afterMs), step.decision);
    }
  }
}

// The receive rate counts up to the current bandwidth, so 400000 gives 300000 * 0.95 = 285000. The
// floor is a fraction of the bandwidth, 0.8 * 300000 = 240000. With udpEstimateIsRecvRate the rate
// is taken as it is, without the 5 % and without that floor, and only the range from 15360 to
// 460800 limits it.
TEST(UdpDowngrade, AimsBelowTheReceiveRateWithinItsBounds) {
  const struct {
    uint32_t recvRate;
    float floor;
    uint8_t trustRecvRate;
    uint32_t bandwidth;
  } cases[] = {{200000, 0.01f, 0, 190000},   {400000, 0.01f, 0, 285000}, {200000, 0.8f, 0, 240000},
               {1000, 0.01f, 0, 15360},      {200000, 0.8f, 1, 200000},  {1000, 0.8f, 1, 15360},
               {UINT32_MAX, 0.8f, 1, 460800}};
  for (const auto& c : cases) {
    EvaluatorRig rig(300000);
    rig.Set(OPT_MAX_DEC_STEP, c.floor);
    rig->ConfigureRobustRollback({.udpEstimateIsRecvRate = c.trustRecvRate});
    const Decision decision = rig.Feed(kDelayDown, {.recvRate = c.recvRate});
    EXPECT_EQ(decision.bandwidth, c.bandwidth);
    // Whether the drop reached its bottom differs between the rows and is not the point here, so
    // that flag is masked out.
    EXPECT_EQ(decision.state & ~kBottom, kDelayDown);
  }
  EXPECT_EQ(EvaluatorRig(15360).Feed(kDelayDown), Decision({kAtMax, 15360}));
}

// The target is 95000, which is 305000 below the start. A quarter of that, 76250, leaves 323750;
// half of the rest leaves 209375; then comes the target itself with the bottom flag. At 199 ms the
// round trip of 200 is not over, and the bandwidth stays.
TEST(UdpDowngrade, ShiftsARoundTripApartAsThePolicySays) {
  const NetworkMonitorReport report{.recvRate = 100000, .rtt = 200};
  EvaluatorRig rig(400000, ConnectionType::Udp, AdjustmentPolicy::ShiftDowngrade);
  EXPECT_EQ(rig.Feed(kDelayDown, report), Decision({kDelayDown, 323750}));
  EXPECT_EQ(rig.Feed(kDelayDown, report, 199), Decision({kDelayDown, 323750}));
  EXPECT_EQ(rig.Feed(kDelayDown, report, 1), Decision({kDelayDown, 209375}));
  EXPECT_EQ(rig.Feed(kDelayDown, report), Decision({kDelayDown | kBottom, 95000}));

  const struct {
    AdjustmentPolicy policy;
    uint32_t first, withTwoLevels;
  } cases[] = {{AdjustmentPolicy::BasicHybrid, 95000, 247500},
               {AdjustmentPolicy::LossBased, 95000, 247500},
               {AdjustmentPolicy::DeferDowngrade, 323750, 323750},
               {AdjustmentPolicy{7}, 323750, 247500}};
  // Two levels make the first shift a half: 400000 - 305000 / 2 = 247500. The option also makes
  // the first two policies shift, which otherwise go straight to the target, while DeferDowngrade
  // keeps its own levels. The value 7 names none of the policies used here and shifts as
  // ShiftDowngrade does.
  for (const auto& c : cases) {
    EXPECT_EQ(
        EvaluatorRig(400000, ConnectionType::Udp, c.policy).Feed(kDelayDown, report).bandwidth,
        c.first);
    EvaluatorRig tuned(400000, ConnectionType::Udp, c.policy);
    tuned.Set(OPT_MAX_SHIFT_LEVEL, 2U);
    EXPECT_EQ(tuned.Feed(kDelayDown, report).bandwidth, c.withTwoLevels);
  }
}

// The first drop goes straight to the bottom, so the next large one is held at 380000. After five
// seconds it settles at 95 % of the best receive rate heard, 200000. With an upgrade in between,
// the drop to 95000 is taken at once.
TEST(UdpDowngrade, DefersALargeDropFromTheBottomUnlessAnUpgradeCameBetween) {
  for (const bool upgrade : {false, true}) {
    EvaluatorRig rig(400000, ConnectionType::Udp, AdjustmentPolicy::DeferDowngrade);
    EXPECT_EQ(rig.Feed(kDelayDown, kBusy), Decision({kDelayDown | kBottom, 380000}));
    rig.Feed(upgrade ? BANDWIDTH_UP : BANDWIDTH_HOLD);
    EXPECT_EQ(rig.Feed(kDelayDown, {.recvRate = 100000}).bandwidth, upgrade ? 95000U : 380000U);
    if (upgrade) continue;
    rig.Feed(BANDWIDTH_HOLD, {.recvRate = 200000});
    EXPECT_EQ(rig.Feed(kDelayDown, {.recvRate = 100000}, 5000).bandwidth, 190000U);
  }
}

// Recovery doubles from 15360 up to 90 % of the receive rate at the first drain, or up to the
// maximum of 460800. The second drain, with a rate of 500, must not lower that goal.
TEST(UdpDowngrade, DrainsAtTheMinimumAndDoublesItsWayBack) {
  const struct {
    uint32_t recvRate;
    std::vector<uint32_t> recovery;
  } cases[] = {{100000, {30720, 61440, 90000, 90000}},
               {1000, {15360, 15360}},
               {UINT32_MAX, {30720, 61440, 122880, 245760, 460800, 460800}}};
  for (const auto& c : cases) {
    EvaluatorRig rig(300000);
    EXPECT_EQ(rig.Feed(BANDWIDTH_DRAIN, {.recvRate = c.recvRate}),
              Decision({BANDWIDTH_DRAIN, 15360}));
    rig.Feed(BANDWIDTH_DRAIN, {.recvRate = 500});
    for (const uint32_t bandwidth : c.recovery) {
      EXPECT_EQ(rig.Feed(BANDWIDTH_UP).bandwidth, bandwidth);
    }

    // These upgrades report no send rate, so only a recovery still in progress could lift the
    // bandwidth above 20000.
    rig->SetConfig({.initBandwidth = 20000});
    EXPECT_EQ(rig.Feed(BANDWIDTH_UP).bandwidth, 20000U) << "the recovery is over";
  }
}

// Without probing, a send rate below the bandwidth of 100000 blocks the step. With probing, the
// ceiling is 110 % of the send rate: 95000 allows 104500, and 50000 would allow less than the
// present bandwidth, which then stays. Close to the congestion level the step is 1 % instead of 15
// %. LossBased rises even with a send rate of 0.
TEST(Upgrade, GoesNoFurtherThanTheTrafficVouchesFor) {
  using enum ConnectionType;
  using enum AdjustmentPolicy;
  constexpr BandwidthState kCapped = kProbeUp | BANDWIDTH_LOW_SENDRATE;
  const struct {
    ConnectionType connection;
    AdjustmentPolicy policy;
    bool pacing;
    uint32_t congestLevel, sendRate;
    float loss;
    Decision decision;
  } cases[] = {
      {Udp, BasicHybrid, false, 15360, 99999, 0, {BANDWIDTH_UP | kAtMax, 100000}},
      {Udp, BasicHybrid, false, 15360, 100000, 0, {BANDWIDTH_UP | kAtMax, 110000}},
      {Udp, BasicHybrid, true, 15360, 95000, 0, {kCapped, 104500}},
      {Udp, BasicHybrid, true, 15360, 50000, 0, {kCapped, 100000}},
      {Udp, BasicHybrid, true, 15360, 200000, 0, {kProbeUp, 115000}},
      {Udp, BasicHybrid, true, 100000, 200000, 0, {kProbeUp, 101000}},
      // The path's normal loss is made up for, and total loss vouches for nothing.
      {Udp, BasicHybrid, true, 15360, 100000, 0.5f, {kProbeUp, 101000}},
      {Udp, BasicHybrid, true, 15360, 100000, 1, {kCapped, 100000}},
      {Udp, LossBased, true, 100000, 0, 0, {kProbeUp, 115000}},
      {Udp, DeferDowngrade, false, 15360, 200000, 0, {BANDWIDTH_UP | kAtMax, 100000}},
      {Tcp, BasicHybrid, false, 100000, 105000, 0, {BANDWIDTH_UP | kAtMax, 101000}},
      {Tcp, BasicHybrid, true, 100000, 105000, 0, {kProbeUp, 105000}},
      {Tcp, DeferDowngrade, true, 100000, 200000, 0, {kProbeUp, 110000}},
  };
  for (const auto& c : cases) {
    EvaluatorRig rig(100000, c.connection, c.policy);
    // The congestion level is set by way of the minimum bandwidth, where it starts.
    rig->SetConfig({.minBandwidth = c.congestLevel});
    rig->EnableProbing(c.pacing, rig.nowMs);
    EXPECT_EQ(rig.Feed(BANDWIDTH_UP, {.sendRate = c.sendRate, .lossRate = c.loss}), c.decision)
        << "case " << &c - cases;
  }
}

// The swing from 112500 down to 95000 earns two floors that meet at 103750. The step from 95000 is
// therefore whole, and the one from 106875 is halved, 13359 / 2.
TEST(Upgrade, IsDampedNearTheLastRoofButNeverTiny) {
  EvaluatorRig rig(100000);
  rig.Set(OPT_MIN_INC_STEP, 0.125f);
  rig.Set(OPT_MAX_INC_STEP, 0.125f);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, kBusy).bandwidth, 112500U);
  EXPECT_EQ(rig.Feed(kDelayDown, {.recvRate = 100000}).bandwidth, 95000U);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, kBusy).bandwidth, 106875U);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, kBusy).bandwidth, 106875U + 13359 / 2);
  LastAdjustmentInfo info;
  rig->GetLastAdjustment(&info);
  // The gain is recorded before damping; the factor is kept beside it.
  EXPECT_EQ(info.gain, 0.125f);
  EXPECT_EQ(info.dampingFactor, 2U);

  // SetConfig restores the smallest step of 1 %, which would be 200.
  rig->SetConfig({.initBandwidth = 20000, .minBandwidth = 20000});
  // The step is 384 here, more than the 1 % would give.
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, kBusy).bandwidth, 20384U);
}

// The first two steps multiply by 1.45 and the third by 1.3: 20000, 29000, 42050, 54665. A total
// send rate of 1000 does not hold back the first.
TEST(Upgrade, TakesLargeStepsThreeSecondsApartInFastMode) {
  EvaluatorRig rig(20000);
  rig->SetProbingControlParams({.fastProbingEnabled = 1});
  rig->EnableProbing(true, rig.nowMs);
  rig->SetTotalSendRate(1000);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP), Decision({kProbeUp, 29000}));
  // The report handed to the sink carries the bandwidth from before the step.
  EXPECT_EQ(rig.sink.report.bandwidth, 20000U);

  rig->SetTotalSendRate(100000);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, {}, 2999), Decision({BANDWIDTH_PROBING, 29000}));
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, {}, 1), Decision({kProbeUp, 42050}));
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, {}, 3000), Decision({kProbeUp, 54665}));

  // However small the gain, the step is a tenth, and the ceiling leaves room for it.
  rig.Set(OPT_MAX_INC_STEP, 0.02f);
  rig->SetTotalSendRate(54665);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, {}, 3000), Decision({kProbeUp, 60131}));
}

// Outside fast mode a step of 15 % is due 700 ms after the last one, and the fast step counts as
// that last one. The minimum of 40000 puts the congestion level above 30720, up to which steps
// would not be spaced.
TEST(Upgrade, IsSpacedFromTheLastFastStepWhenFastModeEnds) {
  EvaluatorRig rig(100000);
  rig->SetConfig({.minBandwidth = 40000});
  rig->EnableFastProbing(true);
  rig->EnableProbing(true, rig.nowMs);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, kBusy), Decision({kProbeUp, 115000}));
  rig->EnableFastProbing(false);
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, kBusy, 699), Decision({BANDWIDTH_PROBING, 115000}));
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, kBusy, 1), Decision({kProbeUp, 132250}));
}

// Fast mode excuses a rising round trip. The grace period excuses a downgrade too, up to and
// including 250 ms after the probe began; once it is over, fast mode no longer helps, as the last
// row shows.
TEST(Probe, StopsOnDegradationUnlessThatIsExcused) {
  const struct {
    BandwidthState state;
    uint8_t fast, grace;
    uint32_t afterMs;
    bool goesOn;
  } cases[] = {
      {BANDWIDTH_HOLD, 0, 0, 250, true},     {kDelayDown, 0, 0, 250, false},
      {BANDWIDTH_RTT_INC, 0, 0, 250, false}, {BANDWIDTH_RTT_INC, 1, 0, 250, true},
      {kDelayDown, 0, 1, 250, true},         {kDelayDown, 0, 1, 251, false},
      {BANDWIDTH_RTT_INC, 1, 1, 251, false},
  };
  for (const auto& c : cases) {
    EvaluatorRig rig(100000);
    rig->EnableFastProbing(c.fast);
    rig->ConfigureRobustRollback({.probeGracePeriod = c.grace});
    rig->EnableProbing(true, rig.nowMs);
    ASSERT_EQ(rig.Feed(BANDWIDTH_UP, kBusy).state, kProbeUp);
    EXPECT_EQ((rig.Feed(c.state, kBusy, c.afterMs).state & BANDWIDTH_PROBING) != 0, c.goesOn)
        << "case " << &c - cases;
  }
}

// The durations add up the fed time: 250 ms before the report with loss and 100 ms after it make
// 350, and lossIncDur covers only the last 100. At a bandwidth this low the retry comes after
// 10000 ms instead of 20000.
TEST(Probe, TellsHowItEnded) {
  const TraceCapture trace(ZU_TRACE_INFO);
  EvaluatorRig rig(50000);
  rig->SetProbingControlParams({.isAdjustProbingIntervalEnabled = 1});
  rig->EnableProbing(true, rig.nowMs);
  rig.Feed(BANDWIDTH_UP, kBusy);
  rig.Feed(BANDWIDTH_HOLD, {.lossRate = 0.015f});
  rig.Feed(BANDWIDTH_RTT_INC, {}, 100);
  EXPECT_TRUE(
      trace.Has("low bandwidth, change probing interval to 10000, original interval = 20000"));
  EXPECT_TRUE(
      trace.Has("ResetPacingParams, stop probing, next probing interval = 10000, "
                "duration = 350, lossIncDur = 100, lossIncGap = 0.015 this="));
  EXPECT_EQ(rig.Feed(BANDWIDTH_UP).state, BANDWIDTH_UP | BANDWIDTH_LOW_SENDRATE);

  EXPECT_EQ(rig.Feed(BANDWIDTH_UP, kBusy, 12000).state, kProbeUp);
  rig->EnableProbing(false, rig.nowMs + 70);
  EXPECT_TRUE(
      trace.Has("stop probing because of reach_max, next probing interval = 10000, "
                "duration = 70, lossIncDur = 0, lossIncGap = 0 this="));
}

// Without rollbackToRecvRate the bandwidth returns to the 100000 from before the probe, or to the
// receive rate if that is lower, but not below the minimum. With it, a receive rate below the
// current bandwidth is followed only from 250 ms on, while a higher one is followed at once, up to
// the maximum.
TEST(Probe, IsTakenBackWhenLossFollows) {
  const struct {
    uint8_t toRecvRate;
    uint32_t afterMs, recvRate, bandwidth;
  } cases[] = {{0, 100, 110000, 100000}, {0, 100, 90000, 90000},   {0, 100, 0, 15360},
               {1, 249, 110000, 115000}, {1, 250, 110000, 110000}, {1, 100, UINT32_MAX, 460800}};
  for (const auto& c : cases) {
    EvaluatorRig rig(100000);
    rig->ConfigureRobustRollback({.rollbackToRecvRate = c.toRecvRate});
    rig->EnableProbing(true, rig.nowMs);
    ASSERT_EQ(rig.Feed(BANDWIDTH_UP, kBusy), Decision({kProbeUp, 115000}));
    const NetworkMonitorReport lossy{.recvRate = c.recvRate, .lossRate = 0.05f};
    // The first report of loss does not end the probe; the loss has to be there still at a later
    // report.
    EXPECT_EQ(rig.Feed(BANDWIDTH_UP, lossy, 0), Decision({BANDWIDTH_PROBING, 115000}));
    EXPECT_EQ(rig.Feed(BANDWIDTH_UP, lossy, c.afterMs), Decision({kProbeFailed, c.bandwidth}));
  }
}

// When asked, the bandwidth follows the receive rate upwards only: 1000 changes nothing, and
// UINT32_MAX ends at the maximum of 460800.
TEST(Hold, FollowsAHigherReceiveRateOnlyWhenAsked) {
  EvaluatorRig rig(100000);
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD, kBusy).bandwidth, 100000U);
  rig->ConfigureRobustRollback({.holdFollowsRecvRate = 1});
  EXPECT_EQ(rig.Feed(BANDWIDTH_RTT_INC, kBusy).bandwidth, 400000U);
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD, {.recvRate = 1000}).bandwidth, 400000U);
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD, {.recvRate = UINT32_MAX}).bandwidth, 460800U);
}

// Values listed more than once are drawn more often, so that upgrades, normal pauses and lossless
// reports prevail and the bandwidth gets a chance to climb.
TEST(Bandwidth, StaysInItsRangeWhateverIsReported) {
  constexpr BandwidthState kStates[] = {BANDWIDTH_UP,    BANDWIDTH_UP,      BANDWIDTH_UP,
                                        BANDWIDTH_HOLD,  BANDWIDTH_RTT_INC, BANDWIDTH_LOSS_RATE_INC,
                                        BANDWIDTH_BLOCK, BANDWIDTH_DRAIN,   kDelayDown,
                                        kLossDown};
  constexpr uint32_t kRates[] = {0, 1, 20000, 100000, 450000, 1U << 31, UINT32_MAX};
  constexpr float kLosses[] = {0, 0, 0.03f, 0.3f, 1, -1, std::numeric_limits<float>::quiet_NaN()};
  // The last pause wraps and so sets the tick back by 500 ms.
  constexpr uint32_t kPausesMs[] = {0, 250, 250, 250, 3000, 40000, 0U - 500};
  constexpr uint32_t kMaxima[] = {30000, 460800, UINT32_MAX};

  // The standard fixes the numbers that mt19937 yields for a seed, so a failing call and round can
  // be repeated. Picking by remainder keeps that true, whereas the library's distributions may
  // differ between implementations.
  std::mt19937 random(1);
  const auto any = [&](const auto& values) { return values[random() % std::size(values)]; };
  const auto coin = [&] { return static_cast<uint8_t>(random() % 2); };
  for (int call = 0; call < 240; ++call) {
    // The connection alternates and the policy changes every second call, so 240 calls run each of
    // the eight pairs 30 times.
    EvaluatorRig rig(any(kRates), ConnectionType{call % 2}, AdjustmentPolicy{call / 2 % 4}, 2);
    const uint32_t max = any(kMaxima);
    rig->SetConfig({.minBandwidth = 20000, .maxBandwidth = max});
    rig->ConfigureRobustRollback({coin(), coin(), coin(), coin(), coin(), 250, 0, 0});
    rig->SetDelayControlParams({.mode = coin(), .useQdelay = coin(), .enabled = coin()});
    rig->EnableFastProbing(coin());
    rig->EnableNetworkMetrics(true);
    rig->EnableProbing(coin(), rig.nowMs);
    for (int round = 0; round < 300; ++round) {
      rig.nowMs += any(kPausesMs);
      const BandwidthState state = any(kStates);
      // Both monitors report the same state with different numbers. The draws stand in a braced
      // list, which is evaluated from left to right, so their order is fixed as well.
      for (size_t monitor = 0; monitor < 2; ++monitor) {
        rig.Report(monitor, state,
                   {0, 0, any(kRates), any(kRates), any(kRates), any(kRates), any(kLosses),
                    any(kRates), 0, any(kLosses)});
      }
      // The sink's bandwidth starts at 0, so this also fails if the first round leads to no
      // decision.
      ASSERT_GE(rig.sink.last.bandwidth, 20000U) << "call " << call << ", round " << round;
      ASSERT_LE(rig.sink.last.bandwidth, max) << "call " << call << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace lumo::test
