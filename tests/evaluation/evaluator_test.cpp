/*
 * Drives a bandwidth evaluator through a rig of fake monitors and a recording sink, and checks the
 * decision that comes out of each sequence of reports. A report enters through Report or Feed, or
 * straight through OnAdjustment; the evaluator merges it with what its other monitors reported,
 * and the sink keeps the last decision, the last merged report and a count. Time is passed in from
 * the rig's nowMs or from kStartMs, so the tests can probe an interval to the millisecond. Tests
 * with a table of cases build a new rig for each row, because the evaluator carries state from one
 * report to the next.
 */
#include <limits>

#include <gmock/gmock.h>

#include "evaluator_rig.h"
#include "support/trace_capture.h"

namespace lumo::test {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Puts two monitors on one evaluator, so that the state or rates of one report can be set against
// those of the other. With both at the same tick, the second report completes the round and brings
// the decision.
struct TwoMonitorRig : EvaluatorRig {
  explicit TwoMonitorRig(ConnectionType connection = ConnectionType::Udp)
      : EvaluatorRig(100000, connection, AdjustmentPolicy::BasicHybrid, 2) {}

  /// The state that the sink hears, without what the decision added.
  BandwidthState Composite() const {
    return sink.last.state & ~(BANDWIDTH_REACH_MAX | BANDWIDTH_HIGHESTLEVEL);
  }
};

TEST(Evaluator, RegistersEachMonitorAndSinkOnce) {
  // The capture must exist before the lines it looks for are written, so it comes ahead of the
  // rig.
  const TraceCapture trace(ZU_TRACE_WARNING);
  EvaluatorRig rig(0);
  FakeMonitor& monitor = rig.monitors[0];
  EXPECT_EQ(monitor.sink, rig.evaluator.get());
  EXPECT_FALSE(rig->AddMonitor(&monitor));
  EXPECT_TRUE(trace.Has("] already be registered in the list"));
  EXPECT_FALSE(rig->AddSink(&rig.sink));
  // The rig was given 0 as its bandwidth, and the first decision carries 184320. The count of 1
  // shows that the refused second AddSink did not make the sink hear it twice.
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD).bandwidth, 184320U);
  EXPECT_EQ(rig.sink.count, 1);

  EXPECT_TRUE(rig->RemoveMonitor(&monitor));
  EXPECT_EQ(monitor.sink, nullptr);
  EXPECT_FALSE(rig->RemoveMonitor(&monitor));
  // The monitor object still exists and can report, but once removed its report brings no
  // decision, just a warning.
  EXPECT_FALSE(rig.Report(0, kDelayDown));
  EXPECT_TRUE(trace.Has("Adjustment from unknown network monitor"));
}

TEST(Evaluator, ShrugsOffNullPointers) {
  EvaluatorRig rig(0);
  EXPECT_FALSE(rig->AddMonitor(nullptr) || rig->RemoveMonitor(nullptr) || rig->AddSink(nullptr) ||
               rig->RemoveSink(nullptr));
  // A null report that names a monitor is dropped. This differs from a call where both are null,
  // which the back-off tests use as a plain clock tick.
  rig->OnAdjustment(rig.nowMs, BANDWIDTH_UP, nullptr, &rig.monitors[0]);
  rig->GetStabilityMetrics(nullptr);
  rig->GetAggressiveSmoothness(nullptr);
  rig->GetLastAdjustment(nullptr);
  DestroyBandwidthEvaluator(nullptr);
  EXPECT_EQ(rig.sink.count, 0);
}

TEST(Evaluator, WaitsForAllMonitorsOrTheAdjustInterval) {
  TwoMonitorRig rig;
  EXPECT_FALSE(rig.Report(0, kDelayDown));
  // A second report from monitor 0 does not stand in for the missing one of monitor 1.
  EXPECT_FALSE(rig.Report(0, BANDWIDTH_HOLD));
  EXPECT_TRUE(rig.Report(1, BANDWIDTH_HOLD));
  // After a decision the wait begins anew: monitor 0 alone is not enough at 599 ms, but it is at
  // 600 ms.
  rig.nowMs += 599;
  EXPECT_FALSE(rig.Report(0, BANDWIDTH_HOLD));
  rig.nowMs += 1;
  EXPECT_TRUE(rig.Report(0, BANDWIDTH_HOLD));

  rig.Set(OPT_MAX_ADJUST_INTERVAL, 1000U);
  rig->EnableImmediateDowngrade(true);
  // At 999 of 1000 ms the upgrade still has to wait, so the downgrade that goes out at the same
  // tick owes that to EnableImmediateDowngrade and not to the interval.
  rig.nowMs += 999;
  EXPECT_FALSE(rig.Report(0, BANDWIDTH_UP));
  EXPECT_TRUE(rig.Report(0, kDelayDown));
}

TEST(Evaluator, DoesNotCountTheReportOfAMonitorThatLeft) {
  EvaluatorRig rig(0, ConnectionType::Udp, AdjustmentPolicy::BasicHybrid, 3);
  rig.Report(0, BANDWIDTH_HOLD);
  rig->RemoveMonitor(&rig.monitors[0]);
  // Two monitors remain and one of them has reported. If the report of monitor 0 still counted,
  // this would make two and a decision would go out too soon.
  EXPECT_FALSE(rig.Report(1, BANDWIDTH_HOLD));
  EXPECT_TRUE(rig.Report(2, BANDWIDTH_HOLD));
}

TEST(Evaluator, ResetsEveryMonitorOnceWhenOneLeavesAsItIsReset) {
  // Removes itself from inside Reset, so the evaluator's set of monitors changes while the
  // evaluator is still resetting them.
  struct LeavingMonitor : FakeMonitor {
    // Must be set before the first Reset, which uses it without a check.
    IBandwidthEvaluator* evaluator = nullptr;
    void Reset(BandwidthState state) override {
      FakeMonitor::Reset(state);
      evaluator->RemoveMonitor(this);
    }
  };
  TwoMonitorRig rig;
  LeavingMonitor leaving;
  leaving.evaluator = rig.evaluator.get();
  // Taking the rig's monitors out and adding them again registers the leaving one first, so there
  // are others after it that could be skipped or reset twice.
  for (FakeMonitor& monitor : rig.monitors) rig->RemoveMonitor(&monitor);
  rig->AddMonitor(&leaving);
  for (FakeMonitor& monitor : rig.monitors) rig->AddMonitor(&monitor);

  // The leaving monitor is not part of the rig, so its report goes straight to the evaluator. The
  // sink's stored report merely serves as a non-null one.
  rig->OnAdjustment(rig.nowMs, kDelayDown, &rig.sink.report, &leaving);
  rig.Report(0, kDelayDown);
  EXPECT_TRUE(rig.Report(1, kDelayDown));
  EXPECT_EQ(leaving.resets, std::vector{kDelayDown});
  for (const FakeMonitor& monitor : rig.monitors) {
    EXPECT_EQ(monitor.resets, std::vector{kDelayDown});
  }
  // It has already left during its own Reset, so there is nothing to remove.
  EXPECT_FALSE(rig->RemoveMonitor(&leaving));
}

TEST(Aggregation, SumsRatesWeighsLossAndDropsASilentMonitor) {
  TwoMonitorRig rig;
  // Losses are weighted by the packet rates 300 and 100: (0.5 * 300 + 0.25 * 100) / 400 = 0.4375,
  // and for the smoothed loss (0.25 * 300 + 0.5 * 100) / 400 = 0.3125. Receive and send rates are
  // added, while of 30 and 20, and of 50 and 60, the larger value is kept.
  rig.Report(0, BANDWIDTH_HOLD, {0, 0, 1000, 30, 50, 3000, 0.5f, 300, 0, 0.25f});
  rig.Report(1, BANDWIDTH_HOLD, {0, 0, 2000, 20, 60, 4000, 0.25f, 100, 0, 0.5f});
  EXPECT_THAT(rig.sink.report,
              FieldsAre(7000, 0, 3000, 30, 60, 7000, 0.4375f, 0, kStartMs, 0.3125f));

  // The sum of the receive rates stops at UINT32_MAX instead of wrapping. Neither report has a
  // packet rate, so the losses weigh the same: (0.5 + 0.25) / 2 = 0.375.
  rig.Report(0, BANDWIDTH_HOLD, {.recvRate = UINT32_MAX, .lossRate = 0.5f});
  rig.Report(1, BANDWIDTH_HOLD, {.recvRate = 2000, .lossRate = 0.25f});
  EXPECT_EQ(rig.sink.report.recvRate, UINT32_MAX);
  EXPECT_EQ(rig.sink.report.lossRate, 0.375f);

  // With an interval of 0 one monitor is enough for a decision. Monitor 1 still adds its 2000
  // after 1999 ms of silence and is left out at 2000 ms.
  rig.Set(OPT_MAX_ADJUST_INTERVAL, 0U);
  rig.Feed(BANDWIDTH_HOLD, {.recvRate = 1}, 1999);
  EXPECT_EQ(rig.sink.report.recvRate, 2001U);
  rig.Feed(BANDWIDTH_HOLD, {.recvRate = 1}, 1);
  EXPECT_EQ(rig.sink.report.recvRate, 1U);
}

TEST(Aggregation, KeepsTheMostUrgentFindingAndResetsTheMonitorsWhenItActs) {
  // The composite is not the plain union of both states: 0x802 and 0x404 would give 0xC06, but 0x2
  // is dropped and 0xC04 remains. With agreement on, 0x1 has to come from both monitors; paired
  // with 0 it gives 0 and no reset.
  const struct {
    BandwidthState first, second;
    bool agreed;
    BandwidthState composite;
    bool resets;
  } cases[] = {
      {0x10800, 0x406, false, 0x10C00, true},
      {0x802, 0x404, false, 0xC04, true},
      {0x1, 0x862, false, 0x802, true},
      {0x1, 0x60, false, 0x20, false},
      {0x1001, 0x40, false, 0x40, false},
      {0x1, 0, false, 0x1, true},
      {0x1, 0, true, 0, false},
      {0x1, 0x1, true, 0x1, true},
  };
  for (const auto& c : cases) {
    TwoMonitorRig rig;
    rig->EnableAgreedUpspeeding(c.agreed);
    rig.Report(0, c.first);
    rig.Report(1, c.second);
    EXPECT_EQ(rig.Composite(), c.composite);
    for (const FakeMonitor& monitor : rig.monitors) {
      // The vector holds the composite once or is empty. Both monitors are thus reset with the
      // merged state, not with the one they reported themselves.
      EXPECT_EQ(monitor.resets, std::vector(c.resets ? 1 : 0, c.composite));
    }
  }
}

TEST(Aggregation, LetsTheMainFlowSpeakForTcp) {
  // The send rates add up to 1000, so upFlowRate is the share of the upgrading flow in
  // thousandths. At 801 its state wins over the downgrade, at 800 it does not, and with agreement
  // on even 900 is not enough.
  const struct {
    uint32_t upFlowRate;
    bool agreed;
    BandwidthState composite;
  } cases[] = {{801, false, BANDWIDTH_UP}, {800, false, kDelayDown}, {900, true, kDelayDown}};
  for (const auto& c : cases) {
    TwoMonitorRig rig(ConnectionType::Tcp);
    rig->EnableAgreedUpspeeding(c.agreed);
    rig.Report(0, kDelayDown, {.sendRate = 1000 - c.upFlowRate});
    rig.Report(1, BANDWIDTH_UP, {.sendRate = c.upFlowRate});
    EXPECT_EQ(rig.Composite(), c.composite) << c.upFlowRate;
  }
}

TEST(Aggregation, OverlooksTheLossOfASmallUdpFlow) {
  // The other flow sends 100 packets and asks to go up. A loss downgrade gives way to it at a
  // packet rate of 10 and a loss of 0.5, but stands at a rate of 50 or at a loss of 0.1. A delay
  // downgrade from the same small flow stands.
  const struct {
    BandwidthState state;
    uint32_t pktRate;
    float loss;
    BandwidthState composite;
  } cases[] = {
      {kLossDown, 10, 0.5f, BANDWIDTH_UP}, {kLossDown, 50, 0.5f, kLossDown},
      {kLossDown, 100, 0.15f, kLossDown},  {kLossDown, 10, 0.1f, kLossDown},
      {kDelayDown, 10, 0.5f, kDelayDown},
  };
  for (const auto& c : cases) {
    TwoMonitorRig rig;
    rig.Report(0, c.state, {.pktRate = c.pktRate, .smoothedLossRate = c.loss});
    rig.Report(1, BANDWIDTH_UP, {.pktRate = 100});
    // The difference of the pointers is the index of the row, which names the failing case.
    EXPECT_EQ(rig.Composite(), c.composite) << "case " << &c - cases;
  }
}

TEST(Notification, GoesOutByAddressToSinksThatMayCallBack) {
  EvaluatorRig rig(100000);
  RecordingSink sinks[2];
  std::vector<int> order;
  // The sinks are added in reverse, so the order 0, 1 found below comes from their addresses and
  // not from their registration.
  for (const int i : {1, 0}) {
    rig->AddSink(&sinks[i]);
    // The index is captured by value, because the callback runs after this pass of the loop has
    // ended.
    sinks[i].onAdjustment = [&, i] {
      order.push_back(i);
      rig->RemoveSink(&sinks[i]);
      rig->SetConfig({.initBandwidth = 50000});
    };
  }
  rig.Feed(BANDWIDTH_HOLD);
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD).bandwidth, 50000U);
  EXPECT_THAT(order, ElementsAre(0, 1));
  // Sink 0 had already set 50000 when sink 1 was called, yet sink 1 was told 100000: a decision
  // under way is not altered by a callback. The new value shows in the next Feed.
  EXPECT_EQ(sinks[1].last.bandwidth, 100000U);
}

TEST(Notification, IsShadedWhileAnyRobustSwitchIsOn) {
  // In the first row no switch is on, so the shading of 0.25 has no effect and 80000 goes out.
  // With a switch on, 100000 less a quarter is 75000, and at an rtt of 500 with no delay shading
  // 80000 less a quarter is 60000. A shading of 2 gives 0 and not a negative rate, and raising the
  // result to the receive rate still ends at the ceiling of 460800.
  const struct {
    RobustRollbackParams params;
    uint32_t recvRate, rtt, reported;
  } cases[] = {
      {{.reportedShading = 0.25}, 80000, 500, 80000},
      {{.probeGracePeriod = 1, .reportedShading = 0.25}, 80000, 0, 75000},
      {{.probeGracePeriod = 1, .reportedShading = 0.25}, 80000, 500, 72000},
      {{.probeGracePeriod = 1, .reportedShading = 0.25, .delayShading = 0}, 80000, 500, 60000},
      {{.probeGracePeriod = 1, .reportedShading = 2}, 80000, 0, 0},
      {{.reportAtLeastRecvRate = 1}, 200000, 0, 200000},
      {{.reportAtLeastRecvRate = 1}, UINT32_MAX, 0, 460800},
  };
  for (const auto& c : cases) {
    EvaluatorRig rig(100000);
    rig->SetDelayControlParams({.enabled = 1});
    rig->ConfigureRobustRollback(c.params);
    EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD, {.recvRate = c.recvRate, .rtt = c.rtt}).bandwidth,
              c.reported);
  }
}

TEST(Notification, BacksOffOnEveryTickWithoutFeedback) {
  EvaluatorRig rig(100000);
  // Moves the clock and passes neither report nor monitor, which is how time alone reaches the
  // evaluator. Returns the number of decisions so far.
  const auto tick = [&](uint32_t afterMs) {
    rig->OnAdjustment(rig.nowMs += afterMs, BANDWIDTH_UP, nullptr, nullptr);
    return rig.sink.count;
  };
  rig->SetDelayControlParams({.mode = 1, .enabled = 1});
  rig.Feed(BANDWIDTH_RTT_INC, {.recvRate = 80000, .rtt = 50});
  EXPECT_EQ(tick(599), 1);
  // 599 + 526 makes 1125 ms without feedback, and now the back-off goes out. From here on another
  // millisecond is enough for the next one.
  EXPECT_EQ(tick(526), 2);
  constexpr BandwidthState kState =
      BANDWIDTH_RTT_INC | BANDWIDTH_REACH_MAX | BANDWIDTH_BACKOFF_DELAY_CONTROLLER;
  EXPECT_EQ(rig.sink.last, Decision({kState, 70000}));
  // The sink gets the last known report again, with its rates kept and its timestamp moved to the
  // present tick.
  EXPECT_EQ(rig.sink.report.recvRate, 80000U);
  EXPECT_EQ(rig.sink.report.timestamp, rig.nowMs);
  EXPECT_EQ(tick(1), 3);

  rig->SetDelayControlParams({.mode = 0, .enabled = 1});
  EXPECT_EQ(tick(1), 3);
  rig->SetDelayControlParams({.mode = 1, .enabled = 0});
  EXPECT_EQ(tick(1), 3);
  // The back-off to 70000 did not change the evaluator's own bandwidth, so the next real report
  // brings 100000 back.
  EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD), Decision({BANDWIDTH_REACH_MAX, 100000}));
}

TEST(Notification, BacksOffToTheMinimumWhenNoFeedbackHasEverCome) {
  EvaluatorRig rig(100000);
  rig->SetDelayControlParams({.mode = 1, .enabled = 1});
  // Just one of the three ticks brings a decision. With no report to go by, it falls to the
  // minimum of 15360.
  for (const uint32_t afterMs : {0U, 599U, 600U}) {
    rig->OnAdjustment(kStartMs + afterMs, BANDWIDTH_HOLD, nullptr, nullptr);
  }
  EXPECT_EQ(rig.sink.count, 1);
  EXPECT_EQ(rig.sink.last, Decision({BANDWIDTH_BACKOFF_DELAY_CONTROLLER, 15360}));
}

TEST(Notification, IsTracedAsInformationOnlyWhenItIsNews) {
  // Has to come before the rig, because the first line checked is written while the evaluator is
  // created.
  const TraceCapture trace(ZU_TRACE_INFO);
  EvaluatorRig rig(100000, ConnectionType::Tcp, AdjustmentPolicy::ShiftDowngrade);
  EXPECT_THAT(trace.Lines().at(0).text,
              StartsWith("CreateBandwidthEvaluator, policy = shift-downgrade, connectionType = 1, "
                         "ver= 1.9.0, tag= "));
  rig->SetLogPrefix("call");
  rig->SetPeriodicLogInterval(5000);
  rig->EnableNetworkMetrics(true);
  rig->SetBandwidthEstimate(777);

  // An unchanged state is news again after the periodic 5000 ms: 4999 ms is too early, one more is
  // enough. RTT_INC is news the first time but not when it returns within the period, while a
  // downgrade is news each time.
  const struct {
    BandwidthState state;
    uint32_t afterMs;
    bool isNews;
  } steps[] = {{BANDWIDTH_HOLD, 0, true},  {BANDWIDTH_HOLD, 4999, false},
               {BANDWIDTH_HOLD, 1, true},  {BANDWIDTH_RTT_INC, 1, true},
               {BANDWIDTH_HOLD, 1, false}, {BANDWIDTH_RTT_INC, 1, false},
               {kDelayDown, 1, true},      {kDelayDown, 1, true}};
  for (const auto& step : steps) {
    const size_t before = trace.Count("Adjustment, state");
    rig.Feed(step.state, {0, 0, 100000, 24, 48, 2000, 0.75f}, step.afterMs);
    EXPECT_EQ(trace.Count("Adjustment, state") - before, step.isNews) << &step - steps;
  }
  // Rates are traced in bits: the downgrade takes 100000 to 95000, which is 760000 bits, and the
  // send rate of 2000 shows as 16000.
  EXPECT_THAT(trace.Lines("state = BANDWIDTH_DOWN").at(0).text,
              StartsWith("call [lumo] CBandwidthEvaluator::Adjustment, "
                         "state = BANDWIDTH_DOWN|DELAY_TRIGGER, bandwidth = 760000, "
                         "reportedbw = 760000, inputRate = 16000, receiveRate = 800000, "
                         "qdelay = 24, rtt = 48, lossRatio = 0.75, bwe = 777 this="));
  // At the second downgrade eight reports are in a window of twelve, and the four empty places
  // count as zero. So the mean loss is 8 * 0.75 / 12 = 0.5 and the mean rtt 8 * 48 / 12 = 32.
  EXPECT_THAT(trace.Lines("bandwidth down").at(1).text,
              HasSubstr(", lossRatio = [0,0.5,0.75], rtt = [0,32,48], qdelay = [0,16,24], "
                        "receiveRate = [0,533333,800000] bwe = 777 this="));
}

TEST(Options, AreCheckedForNumberSizeAndRange) {
  EvaluatorRig rig(0);
  for (int32_t option = -1; option <= 13; ++option) {
    SCOPED_TRACE(option);
    const bool isKnown = option >= 0 && option <= 12;
    const uint32_t size = option >= 11 ? 1 : 4;
    // Two values, so that a call with the doubled size still points at enough memory.
    const float values[] = {0.5f, 0.5f};
    EXPECT_EQ(rig->SetOption(option, values, size), isKnown ? 0 : -1);
    EXPECT_EQ(rig->SetOption(option, values, size * 2), -1);
    EXPECT_EQ(rig->SetOption(option, nullptr, size), -1);
    if (!isKnown) continue;
    // Options 1 to 5 are ratios that must lie strictly between 0 and 1. Both ends and NaN give -2,
    // which is distinct from the -1 for a wrong number, size or pointer.
    for (const float value : {0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()}) {
      EXPECT_EQ(rig->SetOption(option, &value, size), option >= 1 && option <= 5 ? -2 : 0);
    }
  }
}

TEST(Options, ShapeTheDowngradeAndTheStepAfterIt) {
  EvaluatorRig rig(100000);
  rig.Set(OPT_MIN_DEC_STEP, 0.5f);
  rig.Set(OPT_CONGESTION_LEVEL_RATIO, 0.5f);
  rig.Set(OPT_CONGESTION_SECTION, 0.05f);
  rig->SetConfig({.minBandwidth = 25000});
  // The step of 0.5 halves 100000 to 50000, which is still above the minimum of 25000. The level
  // of 62500 named below is halfway between that minimum and 100000.
  EXPECT_EQ(rig.Feed(kDelayDown, {.recvRate = 100000}).bandwidth, 50000U);
  // The level is 62500 now, a fifth of which is the distance: 0.2^4 / 0.05 is a gain of 3.2 %.
  EXPECT_NEAR(rig.Feed(BANDWIDTH_UP, {.sendRate = 100000}).bandwidth, 51600, 1);
}

TEST(Config, HoldsTheBandwidthToTheRangeOnceThatIsKnown) {
  // A zero in the config leaves that value as it was. The starting 184320 is cut to a maximum of
  // 100000, a start of 1000 is raised to 15360, and where the minimum exceeds the maximum, the
  // maximum wins. In the last row 900000 must survive until the config raises the ceiling.
  const struct {
    uint32_t initial;
    BandwidthEvaluatorConfig config;
    uint32_t bandwidth;
  } cases[] = {{0, {0, 0, 100000}, 100000},
               {0, {1000, 0, 0}, 15360},
               {0, {0, 300000, 200000}, 200000},
               {900000, {0, 0, 1000000}, 900000}};
  for (const auto& c : cases) {
    EvaluatorRig rig(c.initial);
    rig->SetConfig(c.config);
    EXPECT_EQ(rig.Feed(BANDWIDTH_HOLD).bandwidth, c.bandwidth);
  }
  // Without a config the first decision cuts the same start to the default ceiling, so the limit
  // is not yet applied when the evaluator is built.
  EXPECT_EQ(EvaluatorRig(900000).Feed(BANDWIDTH_HOLD).bandwidth, 460800U);
}

}  // namespace
}  // namespace lumo::test
