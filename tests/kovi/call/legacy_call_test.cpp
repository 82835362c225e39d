/*
 * Drives LegacyCallImpl through its public calls and compares the published events, the kept
 * bandwidth, the controls read back and the trace lines with figures worked out by hand. Two
 * harnesses supply the input. One hands the call a finished bandwidth state and rate, so a single
 * step of allocation can be seen alone; the other sends timed loss reports at a fixed bandwidth,
 * so that time and loss are all that changes. Both keep one session under id 0 and return the last
 * event heard. State carries over between steps of a table unless a new harness is built inside
 * the loop, so the order of such steps matters.
 */
#include "kovi/call/legacy_call.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "call_rig.h"
#include "support/trace_capture.h"

namespace kovi::test {
namespace {

using enum CallError;
using lumo::BANDWIDTH_DOWN;
using lumo::BANDWIDTH_HOLD;
using lumo::BANDWIDTH_PROBING;
using lumo::test::TraceCapture;
using testing::AllOf;
using testing::Ge;
using testing::Le;

// Loss is reported in 256ths, so this is 51 / 256 = 0.1992, the nearest value below a fifth.
constexpr uint8_t kFifthLost = 51;

/// One session of a call whose evaluations are made up by the test.
struct Evaluated {
  // The callback is registered before the session starts, so the event of the start itself is
  // caught and can be checked before any evaluation. It holds a pointer to this object, which must
  // therefore stay where it was built: a copied or moved Evaluated would go on writing to the old
  // one.
  explicit Evaluated(const Call::SessionPolicy& policy,
                     ConnectionType connection = ConnectionType::Udp)
      : call(lumo::AdjustmentPolicy::ShiftDowngrade, connection, "") {
    call.RegisterBandwidthCallback(
        [this](Session, const Event& e, Call::ReportTime) { event = e; });
    call.StartSession(call.CreateSession(policy));
  }

  // The call takes bytes per second, so a rate that is no multiple of 8 would lose up to 7 bits
  // here. Starting the running session again publishes its share, so the returned event belongs to
  // this evaluation.
  Event Evaluate(lumo::BandwidthState state, uint32_t bps) {
    const lumo::NetworkMonitorReport report;
    call.OnAdjustment(state, bps / 8, &report, nullptr);
    call.StartSession(0);
    return event;
  }

  // The tag cannot be deduced from the payload and has to be named by the caller. The setter gets
  // only the address of the value, which lives until the end of the caller's expression.
  template <typename Tag>
  Event Set(const typename Tag::Payload& value) {
    call.SetSessionControl(0, ControlSetter<Tag>(&value), 0);
    return event;
  }

  LegacyCallImpl call;
  Event event;
};

/// One session that hears of its loss four times a second, at a bandwidth that does not move.
struct Lossy : Rig {
  // Rate adaptation goes off before the session starts, so that no later report of loss can move
  // the bandwidth set by Distribute. Any change in an event then comes from how the bandwidth is
  // split.
  explicit Lossy(const Call::SessionPolicy& policy, uint32_t bps = 600'000) {
    call.SetRateAdaptation(false);
    Start(policy);
    Distribute(bps);
  }

  // The clock is a member and runs on from call to call, so successive calls form one history:
  // five seconds and then ten end at 15,000 ms. The receive rate stays at 400,000 whatever is
  // sent.
  Event Lose(uint8_t fractionLost, uint32_t seconds, uint32_t rttMs = 100) {
    for (uint32_t i = 0; i < seconds * 4; ++i) {
      Report(0, nowMs += 250, Feedback(400'000, fractionLost, rttMs));
    }
    return events[0];
  }

  uint32_t nowMs = 0;
};

// Simulates a bottleneck with a queue in closed loop: the bandwidth published after one tick is
// the load of the next. Only the end of each phase is checked, which leaves the call free to
// overshoot on the way, and the last phase gets four minutes to climb back.
TEST(LegacyCall, FollowsALinkDownAndUpAgain) {
  const struct {
    uint32_t capacityBps, seconds, lowestBps, highestBps;
  } phases[] = {{3'000'000, 20, 2'000'000, 2'000'000},
                {600'000, 60, 350'000, 800'000},
                {3'000'000, 240, 1'800'000, 2'000'000}};
  for (uint32_t type = 1; type <= 4; ++type) {
    Rig rig(CallType{type});
    const Session id = rig.Start(Policy(100'000, 2'000'000));
    uint32_t nowMs = 0;
    double queueMs = 0;
    for (const auto& phase : phases) {
      for (uint32_t tick = 0; tick < phase.seconds * 4; ++tick) {
        const double load = 1.0 * rig.events[id].session_bandwidth / phase.capacityBps;
        // A tick of 250 ms adds the time needed to send the excess. At 2,000,000 into 600,000 the
        // load is 3.33, so the queue grows by 583 ms a tick and is full at 1500 ms on the third.
        queueMs = std::clamp(queueMs + 250 * (load - 1), 0.0, 1500.0);
        const auto delayMs = static_cast<uint32_t>(queueMs);
        // Packets are dropped only when the queue is full, and then just the part beyond the
        // capacity: at a load of 3.33 that is 256 × 0.7 = 179. A load below 1 would have shortened
        // the queue in the line above, so the fraction cannot become negative.
        const auto lost = static_cast<uint8_t>(delayMs == 1500 ? 256 * (1 - 1 / load) : 0);
        const uint32_t sentBps = rig.events[id].session_bandwidth;
        // While a queue stands the link delivers at its full capacity; without one the receiver
        // gets just what was sent.
        auto feedback = Feedback(delayMs > 0 ? phase.capacityBps : sentBps, lost, 40 + delayMs);
        feedback.queuingDelay = static_cast<uint16_t>(delayMs * 10);
        // The clock advances inside this argument and the report below reuses it, so both reports
        // of a tick carry the same time. Swapping the two calls would date the feedback one tick
        // early.
        rig.Set<Call::CtrlSenderReport>(id, {sentBps, 0, 0, sentBps / 8000}, nowMs += 250);
        rig.Report(id, nowMs, feedback);
      }
      EXPECT_THAT(rig.events[id].media_bandwidth, AllOf(Ge(phase.lowestBps), Le(phase.highestBps)))
          << "type " << type << " at " << nowMs;
    }
  }
}

// The bandwidth to return to is the one before a run of downgrades, not before the last of them.
// From 1,200,000 the run goes to 800,000 and 400,000, and the rollback restores 1,200,000. The
// rise to 1,600,000 ends the second run, so the next downgrade remembers 1,600,000 instead.
TEST(LegacyCall, RollsBackToTheBandwidthBeforeTheFirstDowngrade) {
  Evaluated rig(Policy(0, 2'000'000));
  rig.call.SetCurrentBandwidth(1'200'000);
  const struct {
    lumo::BandwidthState state;
    uint32_t evaluatedBps, currentBps;
  } steps[] = {
      {BANDWIDTH_HOLD, 1'000'000, 1'200'000},    {BANDWIDTH_DOWN, 800'000, 800'000},
      {lumo::BANDWIDTH_DRAIN, 400'000, 400'000}, {lumo::BANDWIDTH_ROLLBACK, 800'000, 1'200'000},
      {BANDWIDTH_DOWN, 800'000, 800'000},        {lumo::BANDWIDTH_UP, 1'600'000, 1'600'000},
      {BANDWIDTH_DOWN, 800'000, 800'000},        {lumo::BANDWIDTH_ROLLBACK, 800'000, 1'600'000},
  };
  for (const auto& step : steps) {
    // The event follows the evaluated rate even where the call keeps another as its current
    // bandwidth: the first step allocates 1,000,000 while 1,200,000 stands.
    EXPECT_EQ(rig.Evaluate(step.state, step.evaluatedBps).allocated_bandwidth, step.evaluatedBps);
    EXPECT_EQ(rig.call.GetCurrentBandwidth(), step.currentBps) << "step " << &step - steps;
  }
}

TEST(LegacyCall, RedistributesOnATickWithoutNotifying) {
  Rig rig;
  const Session id = rig.Start(Policy(100'000, 1'000'000));
  rig.SetOnCall<CtrlEnableDelayControlParams>({.mode = 1, .enabled = 1});
  EXPECT_EQ(rig.GetOfCall<CallCtrlEstimatedBandwidth>(), 0U);
  rig.Report(id, 1000, Feedback(1'000'000));
  EXPECT_EQ(rig.GetOfCall<CallCtrlEstimatedBandwidth>(), 1'000'000U);

  // Forgets the events of the start and the report, so that whatever is heard next can only come
  // from the tick.
  rig.heard.clear();
  rig.SetOnCall<Call::CallCtrlTriggerAdjustmentTime>(90'000);
  EXPECT_THAT(rig.heard, testing::IsEmpty());
  // The tick has already lowered the share by a fifth, but it becomes visible only when this call
  // publishes it. The tolerance of 8 bits is one byte per second.
  rig.call.StartSession(id);
  EXPECT_NEAR(rig.events[id].media_bandwidth, 800'000, 8);
}

// Times here are raw and in tenths of a millisecond, so the reports go to the call directly. The
// first is stamped 2^32 - 10,000 and the second 10,000, two seconds later across the wrap. A plain
// comparison of the two would put them in the wrong order.
TEST(LegacyCall, MeasuresTheSilenceOfATickAcrossTheWrapOfItsTime) {
  constexpr uint32_t kSecond = 10'000;
  Rig rig;
  const Session id = rig.Start(Policy(100'000, 1'000'000));
  rig.SetOnCall<CtrlEnableDelayControlParams>({.mode = 1, .enabled = 1});
  const RateAdaptationFeedback feedback = Feedback(1'000'000);
  for (const uint32_t time : {0 - kSecond, kSecond})
    rig.call.IncomingRtcpReport(id, time, &feedback);

  // A tenth of a second of silence is within what is tolerated, so the estimate must not move.
  rig.SetOnCall<Call::CallCtrlTriggerAdjustmentTime>(kSecond + kSecond / 10);
  EXPECT_EQ(rig.GetOfCall<CallCtrlEstimatedBandwidth>(), 1'000'000U);
  // Half a second more than is tolerated, of the five in which the rate would fall to nothing.
  rig.SetOnCall<Call::CallCtrlTriggerAdjustmentTime>(2 * kSecond);
  // A full second of silence is half a second too many, and 0.5 / 5 takes off a tenth: 900,000.
  EXPECT_NEAR(rig.GetOfCall<CallCtrlEstimatedBandwidth>(), 900'000, 8);
}

// The second session never reports, so the estimate stays at 0 until the interval has passed since
// the first report at 1000 ms. The fraction of 2500.7 is dropped: 3499 is 2499 ms later and still
// waits, 3500 is exactly 2500 ms later and is enough.
TEST(LegacyCall, WaitsForSilentSessionsOnlyForTheAdjustInterval) {
  Rig rig;
  const Session id = rig.Start(Policy(100'000, 1'000'000));
  rig.Start(Policy(100'000, 1'000'000));
  rig.call.SetMaxAdjustInterval(2500.7f);
  for (const uint32_t nowMs : {1000, 3499, 3500}) {
    rig.Report(id, nowMs, Feedback(1'000'000));
    EXPECT_EQ(rig.GetOfCall<CallCtrlEstimatedBandwidth>(), nowMs == 3500 ? 2'000'000U : 0U);
  }
}

// The range counts the FEC on top of the media. With a ratio of 0.5 a media maximum of 800,000
// makes 1,200,000 available, and lowering it to 400,000 brings the limit down to 600,000. The
// absence of SetConfig has to be checked before the second change, because the capture keeps every
// line.
TEST(LegacyCall, FitsTheEvaluatorToItsStartedSessions) {
  Rig rig;
  const Session id = rig.Start(Policy(80'000, 800'000, FecPolicy::Dynamic(0.5f)));
  const TraceCapture trace(ZU_TRACE_INFO);
  rig.Set<Call::CtrlMinMediaBandwidth>(id, Bandwidth(160'000));
  EXPECT_FALSE(trace.Has("SetConfig"));
  EXPECT_TRUE(
      trace.Has("call session: video [FreshAPI] MinMediaBandwidthSetter, bandwidth = 160000 "
                "bps, min bandwidth = 160000, max bandwidth = 800000, available bandwidth "
                "= 1200000"));
  rig.Set<Call::CtrlMaxMediaBandwidth>(id, Bandwidth(400'000));
  EXPECT_TRUE(trace.Has("initBandwidth = 600000, minBandwidth = 160000, maxBandwidth = 600000"));
}

// Starts from whatever value a switch has, so no default is assumed. The tags are built only to
// carry their types into the lambda, and the fold runs them in the order given.
template <typename... Tags>
void ExpectCallSwitchesToFlip(Rig& rig) {
  const auto flip = [&]<typename Tag>(Tag) {
    const bool before = rig.GetOfCall<Tag>();
    EXPECT_EQ(rig.SetOnCall<Tag>(!before), kOk);
    EXPECT_NE(rig.GetOfCall<Tag>(), before) << typeid(Tag).name();
  };
  (flip(Tags{}), ...);
}

TEST(LegacyControls, OfTheCallReadBackWhatWasSet) {
  Rig rig;
  ExpectCallSwitchesToFlip<CallCtrlEnableProbeOnDowngrade, CallCtrlEnableAgreedUpspeeding,
                           CallCtrlEnableImmediateDowngrade, CtrlEnableFastProbing>(rig);
  rig.SetOnCall<CallCtrlEnableProbingControlParams>({.lowBandwidthProbeLimit = 7});
  EXPECT_EQ(rig.GetOfCall<CallCtrlEnableProbingControlParams>().lowBandwidthProbeLimit, 7U);
  rig.SetOnCall<CtrlEnableDelayControlParams>({.slope = 7});
  EXPECT_EQ(rig.GetOfCall<CtrlEnableDelayControlParams>().slope, 7);

  // The refused pair must leave the accepted one untouched, which the read after it proves.
  EXPECT_EQ(rig.SetOnCall<CallCtrlInherentLossDetectParams>({1, 0}), kOk);
  EXPECT_EQ(rig.SetOnCall<CallCtrlInherentLossDetectParams>({0, 1}), OptionSetFailed);
  EXPECT_THAT(rig.GetOfCall<CallCtrlInherentLossDetectParams>(), testing::FieldsAre(1, 0));

  // Metrics are switched on first, so that the bandwidth set next is counted in their maximum.
  rig.SetOnCall<CallCtrlEnableBandwidthMetrics>(true);
  rig.call.SetCurrentBandwidth(400'000);
  EXPECT_EQ(rig.GetOfCall<CallCtrlBandwidthMetrics>().maxBandwidth, 400'000U);
}

TEST(LegacyControls, OfASessionReadBackWhatWasSet) {
  Rig rig;
  // Hybrid FEC together with repair gives the session both kinds of protection, which several of
  // the controls below require; a static session refuses some of them.
  const Session id = rig.Start(Policy(0, 500'000, FecPolicy::Hybrid({}, {}, 1), RtxMode::Repair));
  // Checks the starting value, the result of the change and the value read back, in that order.
  // Floats are compared exactly, so a control that stored a rounded value would fail here. Only
  // the tag is deduced, which lets plain integers convert to the payload.
  const auto change = [&]<typename Tag>(Tag, typename Tag::Payload from, typename Tag::Payload to) {
    EXPECT_EQ(rig.Get<Tag>(id), from) << typeid(Tag).name();
    EXPECT_EQ(rig.Set<Tag>(id, to), kOk) << typeid(Tag).name();
    EXPECT_EQ(rig.Get<Tag>(id), to) << typeid(Tag).name();
  };
  change(Call::CtrlNominalMediaBandwidth{}, 0, 1000);
  change(SessionCtrlFairBandwidthWeight{}, 0, 2);
  change(SessionCtrlBandwidthReserveRatio{}, 0, 0.1f);
  change(CallCtrlMaxFecToRtpRatio{}, 1, 0.2f);
  change(Call::CtrlNackInterval{}, 0.06f, 0.3f);
  change(Call::CtrlDelayThreshold{}, 0.15f, 0.4f);
  change(Call::CtrlRtxDelayThreshold{}, 0.15f, 0.5f);
  change(Call::CtrlMaxResilienceDelay{}, 0.075f, 0.6f);
  change(Call::CtrlTargetLossInterval{}, 80, 4);
  change(Call::CtrlTargetLoss{}, 0.001f, 0.7f);
  change(Call::CtrlEnableRtx{}, true, false);
  change(Call::CtrlEnableFastDrain{}, false, true);
  change(Call::CtrlFecOptimisedMode{}, false, true);

  rig.Set<SessionCtrlLossRateMonitorConfig>(id, {.maxFailures = 7});
  EXPECT_EQ(rig.Get<SessionCtrlLossRateMonitorConfig>(id).maxFailures, 7);
  rig.Set<SessionCtrlBufferBloatMonitorParams>(id, {1, 7});
  EXPECT_EQ(rig.Get<SessionCtrlBufferBloatMonitorParams>(id).delayThreshold, 7);
  rig.Set<SessionCtrlFecDRedConfig>(id, {.count = 7});
  EXPECT_EQ(rig.Get<SessionCtrlFecDRedConfig>(id).count, 7U);
}

TEST(LegacyControls, RefuseWhatTheSessionCannotDo) {
  Rig rig;
  const Session id = rig.Start(Policy(0, 500'000, FecPolicy::Static(10, 2)));
  // The value is examined before the policy: NaN is called an invalid parameter, while a valid
  // ratio of 1 gets as far as the FEC policy and fails there.
  EXPECT_EQ(rig.Set<CallCtrlMaxFecToRtpRatio>(id, NAN), InvalidControlParameter);
  EXPECT_EQ(rig.Set<CallCtrlMaxFecToRtpRatio>(id, 1), InvalidFecPolicy);
  rig.Get<CallCtrlMaxFecToRtpRatio>(id, InvalidFecPolicy);
  EXPECT_EQ(rig.Set<Call::CtrlDelayThreshold>(id, 0.0004f), InvalidControlParameter);
  EXPECT_EQ(rig.Set<Call::CtrlMaxResilienceDelay>(id, INFINITY), InvalidControlParameter);
  // Switching the mode off is accepted where switching it on is not, since the session is already
  // without it.
  EXPECT_EQ(rig.Set<Call::CtrlFecOptimisedMode>(id, false), kOk);
  EXPECT_EQ(rig.Set<Call::CtrlFecOptimisedMode>(id, true), Unsupported);
  // The same values are sent twice, so that a value left over from the first refusal cannot turn
  // the second into a success.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(rig.Set<Call::CtrlTargetLoss>(id, 0.01f), Unsupported);
    EXPECT_EQ(rig.Set<Call::CtrlTargetLossInterval>(id, 4), Unsupported);
  }
  EXPECT_FLOAT_EQ(rig.Get<Call::CtrlTargetLoss>(id), 0.001f) << "only the interval is kept";
  rig.Get<Call::CtrlTargetLossInterval>(id, Unsupported);
  EXPECT_EQ(rig.Set<Call::CtrlEnableRtx>(rig.Start(Policy(0, 9, {}, RtxMode{4})), true),
            Unsupported);
}

// The states are flags, and some outrank others: reaching the maximum or the highest level hides
// the direction it is combined with, while probing does not hide a rise.
TEST(LegacyEvents, NameTheStateOfTheLastEvaluation) {
  Evaluated rig(Policy(0, 1'000'000));
  EXPECT_EQ(rig.event.bandwidth_state, BandwidthState::AtMaximum);
  const std::pair<lumo::BandwidthState, BandwidthState> cases[] = {
      {lumo::BANDWIDTH_UP | lumo::BANDWIDTH_REACH_MAX, BandwidthState::AtMaximum},
      {lumo::BANDWIDTH_UP | BANDWIDTH_PROBING, BandwidthState::Up},
      {BANDWIDTH_DOWN | lumo::BANDWIDTH_HIGHESTLEVEL, BandwidthState::HighestLevel},
      {lumo::BANDWIDTH_BLOCK, BandwidthState::Down},
      {lumo::BANDWIDTH_RTT_INC, BandwidthState::Hold},
  };
  for (const auto& [state, named] : cases) {
    EXPECT_EQ(rig.Evaluate(state, 500'000).bandwidth_state, named) << state;
  }
}

TEST(LegacyEvents, SplitTheShareByTheModeAndPadItWhileProbing) {
  const auto video = [](FecPolicy fec, RtxMode rtx) { return Policy(100'000, 400'000, fec, rtx); };
  Call::SessionPolicy audio = video({}, RtxMode::Repair);
  // Differs from the video session with repair in its type alone, which is enough to leave it
  // without padding.
  audio.sessionType = Call::SessionType::AudioMain;
  const struct {
    Call::SessionPolicy policy;
    lumo::BandwidthState state;
    uint32_t shareBps, mediaBps, fecBps, rtxBps;
    bool probing;
  } cases[] = {
      {video(FecPolicy::Static(10, 2), {}), BANDWIDTH_HOLD, 264'000, 200'000, 64'000, 0, false},
      {video(FecPolicy::Static(10, 2), {}), BANDWIDTH_PROBING, 80'000, 100'000, 32'000, 0, false},
      {video({}, RtxMode::Repair), BANDWIDTH_HOLD, 200'000, 198'000, 0, 2000, false},
      {video({}, RtxMode::Repair), BANDWIDTH_HOLD, 600'000, 400'000, 0, 4040, false},
      {video({}, RtxMode::Repair), BANDWIDTH_PROBING, 600'000, 400'000, 0, 200'000, true},
      {video({}, RtxMode::Repair), BANDWIDTH_DOWN, 600'000, 400'000, 0, 200'000, true},
      {video({}, RtxMode::Repair), BANDWIDTH_PROBING, 8000, 100'000, 0, 0, true},
      {audio, BANDWIDTH_PROBING, 600'000, 400'000, 0, 4040, false},
      {video({}, RtxMode::ProbingPadding), BANDWIDTH_HOLD, 500'000, 400'000, 0, 0, false},
      {video({}, RtxMode::ProbingPadding), BANDWIDTH_PROBING, 500'000, 400'000, 0, 100'000, true},
      {video(FecPolicy::Padding(), {}), BANDWIDTH_PROBING, 500'000, 400'000, 100'000, 0, true},
      {video(FecPolicy::Dynamic(1), {}), BANDWIDTH_HOLD, 500'000, 400'000, 0, 0, false},
      {video(FecPolicy::Dynamic(1), {}), BANDWIDTH_PROBING, 500'000, 400'000, 100'000, 0, true},
      {video(FecPolicy::Hybrid({}, ResilienceAllocatorType::LossExponentialEven, 1),
             RtxMode::Repair),
       BANDWIDTH_PROBING, 500'000, 400'000, 0, 100'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    // A new call for each row, because the media bandwidth of one evaluation can hold back that of
    // the next.
    Evaluated rig(c.policy);
    // Set in every row to show that it does not enter the split: where the media meets none of its
    // limits, the parts still add up to the whole share.
    rig.Set<SessionCtrlBandwidthReserveRatio>(0.5f);
    const Event event = rig.Evaluate(c.state, c.shareBps);
    EXPECT_NEAR(event.media_bandwidth, c.mediaBps, 1);
    EXPECT_NEAR(event.fec_bandwidth, c.fecBps, 1);
    EXPECT_NEAR(event.rtx_bandwidth, c.rtxBps, 1);
    EXPECT_EQ(event.probing, c.probing);
  }
}

TEST(LegacyEvents, SplitAStaticBlockInDoublePrecision) {
  // The rate is also a multiple of 8, exactly 75,009 bytes, so nothing is lost on the way in. The
  // checks are exact because a tolerance of 1 would hide a rounding error.
  Evaluated rig(Policy(100'000, 1'000'000, FecPolicy::Static(8, 2)));
  // Ten packets of 1.1 for eight leave 3 / 11 of 600,072 to FEC: 163,656 exactly.
  const Event event = rig.Evaluate(BANDWIDTH_HOLD, 600'072);
  EXPECT_EQ(event.fec_bandwidth, 163'656U);
  EXPECT_EQ(event.media_bandwidth, 436'416U);
}

TEST(LegacyEvents, PadADowngradeOnlyOnUdpAndWhileAllowed) {
  const Call::SessionPolicy policy = Policy(0, 400'000, {}, RtxMode::Repair);
  // The temporary lives to the end of the full expression, so its callback still has an object to
  // write to.
  EXPECT_FALSE(Evaluated(policy, ConnectionType::Tcp).Evaluate(BANDWIDTH_DOWN, 600'000).probing);
  Evaluated rig(policy);
  const bool allowed = false;
  rig.call.SetControl(ControlSetter<CallCtrlEnableProbeOnDowngrade>(&allowed));
  EXPECT_FALSE(rig.Evaluate(BANDWIDTH_DOWN, 600'000).probing);
}

// With padding or repair, a rise has to exceed a tenth. From 200,000 a share of 220,000 is held
// back and 220,008 is taken. While probing, the part held back is sent as padding: 16,000 of
// 216,000. A rise that reaches the maximum passes although it is small, 392,000 to 400,000, and a
// fall is followed at once.
TEST(LegacyEvents, HoldBackSmallRisesOfTheMediaWithinItsLimits) {
  Evaluated rig(Policy(0, 400'000, FecPolicy::Padding()));
  const struct {
    lumo::BandwidthState state;
    uint32_t shareBps, mediaBps, paddingBps;
  } steps[] = {
      {BANDWIDTH_HOLD, 200'000, 200'000, 0},         {BANDWIDTH_HOLD, 220'000, 200'000, 0},
      {BANDWIDTH_PROBING, 216'000, 200'000, 16'000}, {BANDWIDTH_HOLD, 220'008, 220'008, 0},
      {BANDWIDTH_HOLD, 392'000, 392'000, 0},         {BANDWIDTH_HOLD, 400'000, 400'000, 0},
      {BANDWIDTH_HOLD, 200'000, 200'000, 0},
  };
  for (const auto& step : steps) {
    const Event event = rig.Evaluate(step.state, step.shareBps);
    EXPECT_EQ(event.media_bandwidth, step.mediaBps) << "step " << &step - steps;
    EXPECT_EQ(event.fec_bandwidth, step.paddingBps) << "step " << &step - steps;
  }
  // A new minimum lifts the media at once, though 5 percent alone would have been held back.
  EXPECT_EQ(rig.Set<Call::CtrlMinMediaBandwidth>(Bandwidth(210'000)).media_bandwidth, 210'000U);

  Evaluated repaired(Policy(0, 400'000, {}, RtxMode::Repair));
  repaired.Evaluate(BANDWIDTH_HOLD, 200'000);
  EXPECT_NEAR(repaired.Evaluate(BANDWIDTH_HOLD, 216'000).session_bandwidth, 200'000, 1);

  // Without padding or repair nothing is held back, so 4 percent more is taken as it is.
  Evaluated plain(Policy(0, 400'000));
  plain.Evaluate(BANDWIDTH_HOLD, 200'000);
  EXPECT_EQ(plain.Evaluate(BANDWIDTH_HOLD, 208'000).media_bandwidth, 208'000U);
}

// The total of 264,000 was split into 200,000 and 64,000. The new minimum takes its 50,000 from
// FEC and leaves 14,000; keeping the static ratio would have needed 80,000 of FEC and a larger
// total.
TEST(LegacyEvents, FollowANewMinimumWhileThePublishedTotalStands) {
  Evaluated rig(Policy(0, 1'000'000, FecPolicy::Static(10, 2)));
  rig.Evaluate(BANDWIDTH_HOLD, 264'000);
  const Event event = rig.Set<Call::CtrlMinMediaBandwidth>(Bandwidth(250'000));
  EXPECT_EQ(event.media_bandwidth, 250'000U);
  EXPECT_EQ(event.fec_bandwidth, 14'000U);
}

TEST(LegacyEvents, LetAProbeTakeTheBandwidthThatItNeedsFirst) {
  Rig rig;
  Call::SessionPolicy first = Policy(0, 400'000, {}, RtxMode::Repair);
  first.priority = 1;
  const Session id = rig.Start(first);
  rig.Start(Policy(0, 1'000'000));
  rig.Distribute(1'000'000);
  // The maximum of 400,000 and 1 percent for retransmission; the rest is left to the second
  // session.
  EXPECT_NEAR(rig.events[id].allocated_bandwidth, 404'000, 1);
  rig.Set<Call::CtrlRequiredBandwidth>(id, 700'000);
  rig.Distribute(1'000'000);
  EXPECT_EQ(rig.events[id].allocated_bandwidth, 700'000U);
}

// The third argument makes the static block wait for loss as the dynamic one does. Media gets
// 600,000 / 1.25 = 480,000 with dynamic FEC and 600,000 / (9 × 1.1 / 8) = 484,848 with static. The
// ratio in the config counts packets without the extra tenth, so it is 1 / 8 for the static block.
TEST(LegacyResilience, TurnsFecOnUnderLossAndOffAfterIt) {
  for (const FecPolicy& fec : {FecPolicy::Dynamic(0.25f), FecPolicy::Static(8, 1, true)}) {
    const bool dynamic = fec.type == FecType::Dynamic;
    Lossy rig(Policy(100'000, 1'000'000, fec));
    EXPECT_EQ(rig.Lose(0, 5).media_bandwidth, 600'000U);
    EXPECT_EQ(rig.Get<Call::CtrlFecConfig>(0), FecConfig{.totalBudgetBps = 600'000});

    const Event event = rig.Lose(kFifthLost, 10);
    EXPECT_NEAR(event.media_bandwidth, dynamic ? 480'000 : 484'848, 2);
    EXPECT_NEAR(event.session_bandwidth, 600'000, 2);
    const FecConfig config = rig.Get<Call::CtrlFecConfig>(0);
    EXPECT_EQ(config.kind, dynamic ? FecConfigKind::Dynamic : FecConfigKind::Static);
    EXPECT_NEAR(config.fecBudgetBps, event.fec_bandwidth, 1);
    EXPECT_NEAR(config.fecToRtpRatio, dynamic ? 0.25 : 0.125, 1e-4);
    EXPECT_EQ(config.max_K, dynamic ? 25U : 8U);
    EXPECT_THAT(config.targetR, AllOf(Ge(1), Le(dynamic ? 6 : 1)));

    EXPECT_FALSE(rig.Lose(0, 40).fec_enable);
  }
}

// The session's own settings must reach the config unchanged apart from the delay, which turns
// from 0.25 seconds into 250 milliseconds.
TEST(LegacyResilience, HandsTheOptimisedModeToTheEncoder) {
  Lossy rig(Policy(100'000, 1'000'000, FecPolicy::Dynamic(1)));
  rig.Set<Call::CtrlFecOptimisedMode>(0, true);
  rig.Set<Call::CtrlTargetLoss>(0, 0.001f);
  rig.Set<Call::CtrlMaxResilienceDelay>(0, 0.25f);
  rig.Lose(kFifthLost, 20);
  const FecConfig config = rig.Get<Call::CtrlFecConfig>(0);
  EXPECT_TRUE(config.optimised);
  EXPECT_NEAR(config.networkLoss, 0.2, 0.001);
  EXPECT_EQ(config.targetLoss, 0.001f);
  EXPECT_EQ(config.delayBudgetMs, 250U);
}

TEST(LegacyResilience, KeepsRetransmissionReadyForThreeMinutesAfterALoss) {
  Lossy rig(Policy(100'000, 1'000'000, {}, RtxMode::Repair));
  rig.Set<Call::CtrlMaxResilienceDelay>(0, 0.5f);
  EXPECT_FALSE(rig.Lose(0, 1).rtx_enable);
  EXPECT_EQ(rig.Get<Call::CtrlRtxConfig>(0), RtxConfig{.bw = 600'000});

  // Retransmission gets a fifth of 600,000, in line with the loss, and media the other 480,000.
  EXPECT_EQ(rig.Lose(kFifthLost, 10).media_bandwidth, 480'000U);
  EXPECT_EQ(rig.Get<Call::CtrlRtxConfig>(0), (RtxConfig{.rtxMode = RtxMode::Repair,
                                                        .maxResilienceDelaySec = 0.5f,
                                                        .maxRetransmissions = 10,
                                                        .bw = 600'000,
                                                        .rtxBandwidth = 120'000,
                                                        .kind = RtxConfigKind::Plain}));

  // Without any bandwidth for retransmission, only the recent loss keeps it enabled.
  Call::SessionPolicy starved = Policy(100'000, 1'000'000, {}, RtxMode::Repair);
  starved.rtxPolicy.maxRtxRatio = 0;
  Lossy idle(starved);
  // The last loss is reported at 1000 ms. After 180 more seconds the clock shows 181,000, exactly
  // three minutes later, which still counts as recent; the next second does not.
  idle.Lose(kFifthLost, 1);
  EXPECT_TRUE(idle.Lose(0, 180).rtx_enable);
  EXPECT_FALSE(idle.Lose(0, 1).rtx_enable);
}

// A threshold above zero is compared with the allowed delay alone: 0.15 against 0.15 gives FEC,
// and 0.16 is enough for retransmission. With a threshold of zero the estimate of 100 + 5 × 120 =
// 700 ms decides, hence 0.69 and 0.71. At 250 of 256 lost, even 1000 seconds do not suffice.
TEST(LegacyResilience, PrefersRetransmissionToDynamicFecWhenItFitsTheDelay) {
  // A fifth lost takes six rounds: five of 120 ms after the first round trip of 100 ms.
  const struct {
    float thresholdSec, maxDelaySec;
    uint8_t fractionLost;
    bool fec;
  } cases[] = {
      {0.15f, 0.15f, kFifthLost, true},
      {0.15f, 0.16f, kFifthLost, false},
      {0, 0.69f, kFifthLost, true},
      {0, 0.71f, kFifthLost, false},
      {0, 1000, 250, true},
  };
  for (const auto& c : cases) {
    Lossy rig(Policy(100'000, 1'000'000, FecPolicy::Dynamic(1), RtxMode::Repair));
    rig.Set<Call::CtrlRtxDelayThreshold>(0, c.thresholdSec);
    rig.Set<Call::CtrlMaxResilienceDelay>(0, c.maxDelaySec);
    const Event event = rig.Lose(c.fractionLost, 20);
    EXPECT_EQ(event.fec_bandwidth != 0, c.fec) << "case " << &c - cases;
    EXPECT_EQ(event.rtx_bandwidth != 0, !c.fec) << "case " << &c - cases;
  }
}

// A loss of 0.2 already meets the target of 0.5, so no repeat is needed to reach it. The round
// trip of 100 ms must fit all the same, which 90 ms does not allow and 110 ms does.
TEST(LegacyResilience, WantsTimeForARoundTripEvenWhenTheTargetNeedsNoRetransmission) {
  for (const auto& [maxDelaySec, fits] : {std::pair{0.09f, false}, {0.11f, true}}) {
    Lossy rig(Policy(100'000, 1'000'000, FecPolicy::Dynamic(1), RtxMode::Repair));
    rig.Set<Call::CtrlRtxDelayThreshold>(0, 0);
    rig.Set<Call::CtrlTargetLoss>(0, 0.5f);
    rig.Set<Call::CtrlMaxResilienceDelay>(0, maxDelaySec);
    EXPECT_EQ(rig.Lose(kFifthLost, 20).rtx_enable, fits) << maxDelaySec;
  }
}

// Calls OnAdjustment itself, as the receive rate has to be in the report. With a bandwidth of 0, a
// receive rate of 50,000 is used as it is, and the largest possible one is cut to 300,000, three
// times the session's maximum.
TEST(LegacyResilience, TakesTheReceiveRateForAShareOfNothingUpToTheSessionsLimit) {
  const TraceCapture trace(ZU_TRACE_DETAIL);
  Evaluated rig(Policy(0, 100'000));
  for (const uint32_t receiveRate : {50'000U, UINT32_MAX}) {
    lumo::NetworkMonitorReport report;
    report.recvRate = receiveRate;
    rig.call.OnAdjustment(BANDWIDTH_HOLD, 0, &report, nullptr);
  }
  EXPECT_TRUE(trace.Has("availableBandwidth = 50000,"));
  EXPECT_TRUE(trace.Has("availableBandwidth = 300000,"));
}

TEST(LegacyResilience, CountsHybridRetransmissionInTheMaximumOnlyInWholeMultiplesOfTheMedia) {
  Lossy rig(Policy(16'000, 400'000, FecPolicy::Hybrid({}, {}, 0), RtxMode::Repair));
  // Has to hold before the rest means anything: without retransmission there would be nothing to
  // leave out of the maximum.
  ASSERT_NE(rig.Lose(kFifthLost, 10).rtx_bandwidth, 0U);
  // The least share reads as at most the largest.
  rig.Set<SessionCtrlMinSessionBandwidth>(0, 1'000'000);
  EXPECT_EQ(rig.Get<SessionCtrlMinSessionBandwidth>(0), 400'000U);
}

// A round trip of 900 ms exceeds the allowed 500 from the second step on. Six seconds of it are
// less than the hold time of 8000 ms and change nothing; twelve are more, and the bandwidth moves
// to FEC. Retransmission stays enabled throughout.
TEST(LegacyResilience, AlternatesToFecWhenTheRoundTripHasBeenTooLongForTheHoldTime) {
  Lossy rig(Policy(100'000, 1'000'000, FecPolicy::Alternating(1, 8000), RtxMode::Repair));
  rig.Set<Call::CtrlMaxResilienceDelay>(0, 0.5f);
  for (const auto& [rttMs, seconds, fec] :
       {std::tuple{20, 20, false}, {900, 6, false}, {900, 6, true}}) {
    const Event event = rig.Lose(13, seconds, rttMs);
    EXPECT_EQ(event.fec_bandwidth != 0, fec) << rig.nowMs;
    EXPECT_EQ(event.rtx_bandwidth != 0, !fec) << rig.nowMs;
    EXPECT_TRUE(event.rtx_enable);
  }
}

TEST(LegacyResilience, ProtectsASlowHybridStreamWithEveryAllocator) {
  for (const uint32_t allocator : {0, 1, 3}) {
    SCOPED_TRACE(allocator);
    const auto fec = FecPolicy::Hybrid({}, ResilienceAllocatorType{allocator}, 1);
    Lossy rig(Policy(16'000, 64'000, fec, RtxMode::Repair));
    const Event event = rig.Lose(kFifthLost, 10);
    EXPECT_EQ(event.media_bandwidth, 64'000U);
    EXPECT_THAT(event.fec_bandwidth, AllOf(Ge(10'000U), Le(96'000U)));
    EXPECT_THAT(event.rtx_bandwidth, AllOf(Ge(5000U), Le(64'000U)));
    EXPECT_EQ(rig.Get<Call::CtrlRtxConfig>(0).kind, RtxConfigKind::Hybrid);
    EXPECT_EQ(rig.Get<Call::CtrlFecConfig>(0).max_K, 1U);

    // Until the packet rate is known a block holds one packet. Each Set is followed by a second of
    // reports, so that the config read afterwards reflects it.
    rig.Set<Call::CtrlSenderReport>(0, {.mediaBitrate = 64'000, .mediaPacketRate = 100});
    rig.Lose(kFifthLost, 1);
    EXPECT_EQ(rig.Get<Call::CtrlFecConfig>(0).max_K, 7U);
    // Five packets at 100 a second span 50 ms, which becomes the delay budget.
    rig.Set<Call::CtrlFECEncodeStats>(0, {.fecRate = 1, .max_K = 5});
    rig.Lose(kFifthLost, 1);
    EXPECT_EQ(rig.Get<Call::CtrlFecConfig>(0).delayBudgetMs, 50U);
  }
}

// A maximum of zero lifts the limit set before it and returns to the 500,000 of the policy. The
// expected lines end in a space, so that 1000 cannot match the start of 10000.
TEST(LegacyResilience, TellsAHybridControllerOfEveryChangeOfTheLimits) {
  Rig rig;
  const Session id = rig.Start(Policy(0, 500'000, FecPolicy::Hybrid({}, {}, 1), RtxMode::Repair));
  const TraceCapture trace(ZU_TRACE_INFO);
  rig.Set<Call::CtrlMediaBandwidthLimits>(id, {1000, 2000});
  rig.Set<Call::CtrlMaxMediaBandwidth>(id, Bandwidth::Zero());
  rig.Set<Call::CtrlMinMediaBandwidth>(id, Bandwidth(3000));
  for (const char* line : {"minMediaBandwidth = 1000 ", "maxMediaBandwidth = 2000 ",
                           "maxMediaBandwidth = 500000 ", "minMediaBandwidth = 3000 "}) {
    EXPECT_TRUE(trace.Has(line)) << line;
  }
}

// Half of the packets are lost in both calls; one second of that is too short for a
// recommendation, two are enough.
TEST(LegacyResilience, RecommendsDeepRedundancyWhileLossStaysHeavy) {
  Lossy rig(Policy(0, 64'000));
  rig.Set<SessionCtrlFecDRedConfig>(0, {.enabled = 1});
  EXPECT_FALSE(rig.Lose(128, 1).dRed_recommended);
  EXPECT_TRUE(rig.Lose(128, 1).dRed_recommended);
}

TEST(LegacyResilience, ComplainsOfAFecConfigWithoutBandwidth) {
  Lossy rig(Policy(0, 64'000, FecPolicy::Dynamic(1)), 0);
  const TraceCapture trace(ZU_TRACE_ERROR);
  EXPECT_EQ(rig.Get<Call::CtrlFecConfig>(0), FecConfig{});
  EXPECT_TRUE(trace.Has("GetOutgoingFecConfig, totalBudgetBps = 0, should never happen."));
}

}  // namespace
}  // namespace kovi::test
