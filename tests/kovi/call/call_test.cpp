/*
 * Checks the rules of a call other than how it divides bandwidth: its errors, its bandwidth range,
 * its session slots, the policies and limits that it accepts, and its event callback. Most tests
 * use a Rig and compare both the returned error and the state left behind, since a refused request
 * must change nothing. The callback tests act on the call from inside an event, and then check
 * which of the events still due arrive, and with what values.
 */
#include <cmath>
#include <memory>
#include <utility>

#include "call_rig.h"

namespace kovi::test {
namespace {

using enum CallError;
using testing::ElementsAre;
using testing::IsEmpty;

// The media range of 100'000 to 500'000 and the session limit of 1'500'000 that follows from it
// are what the off-by-one values below lean on.
const Call::SessionPolicy kPlain = Policy(100'000, 500'000);

TEST(CallError, HasMessagesAndGenericConditions) {
  // The enum converts by itself to an error_code of its own category; comparing that with
  // std::errc goes through the generic condition.
  const std::error_code full = TooManySessions;
  EXPECT_STREQ(full.category().name(), "KoviCallError");
  EXPECT_EQ(full.message(), "Too many open sessions");
  EXPECT_EQ(full, std::errc::not_enough_memory);
  EXPECT_EQ(make_error_code(InvalidCall), std::errc::invalid_argument);
  EXPECT_EQ(make_error_code(InvalidControlParameter), std::errc::invalid_argument);
  // An error with no generic counterpart keeps its own category.
  EXPECT_EQ(make_error_code(OptionSetFailed).default_error_condition().category(), full.category());
  EXPECT_EQ(full.category().message(12), "unknown error");
}

TEST(Call, OfAnUnknownTypeFailsInEverything) {
  // The type has no enumerator for 7, yet the language allows the value, so the call must turn
  // requests down itself: by error, invalid id, 0 or None.
  Rig rig(CallType{7});
  std::error_code error;
  EXPECT_EQ(rig.call.CreateSession(kPlain, &error), Call::kInvalidSession);
  EXPECT_EQ(error, InvalidCall);
  EXPECT_EQ(rig.call.CreateSession(kPlain), Call::kInvalidSession);
  EXPECT_EQ(rig.call.GetCurrentBandwidth().val, 0U);
  EXPECT_EQ(rig.call.GetSessionState(0), SessionState::None);
  EXPECT_FALSE(rig.call.UnregisterBandwidthCallback(0));
  EXPECT_EQ(rig.SetOnCall<CallCtrlMinCallBandwidth>(1), InvalidCall);
  rig.call.SetBandwidthEstimate(1);

  // Assigning a valid call over the failed one makes the rig usable, with ids from 0.
  rig.call = Call(CallType::Novel, "");
  EXPECT_EQ(rig.call.CreateSession(kPlain, &error), 0);
  EXPECT_EQ(error, kOk);
}

TEST(Call, HoldsItsBandwidthToItsRange) {
  for (const CallType type : {CallType::Novel, CallType::UdpShift}) {
    Rig rig(type);
    rig.call.SetMaxBandwidth(Bandwidth(2, Bandwidth::Unit::Mbps).val);
    EXPECT_EQ(rig.call.GetCurrentBandwidth().val, 2'000'000U);
    // A maximum of 0 does not stop the call, but gives it 8'000'000.
    rig.call.SetMaxBandwidth(0);
    EXPECT_EQ(rig.call.GetCurrentBandwidth().val, 8'000'000U);
    rig.call.SetCurrentBandwidth(100);
    EXPECT_EQ(rig.SetOnCall<CallCtrlMinCallBandwidth>(300'000), kOk);
    EXPECT_EQ(rig.GetOfCall<CallCtrlMinCallBandwidth>(), 300'000U);
    EXPECT_EQ(rig.call.GetCurrentBandwidth().val, 300'000U);
    // When the two cross, the maximum wins over the minimum of 300'000.
    rig.call.SetMaxBandwidth(200'000);
    EXPECT_EQ(rig.call.GetCurrentBandwidth().val, 200'000U);
  }
}

TEST(Call, KeepsSixteenSessionsAndReusesTheirSlots) {
  Rig rig;
  std::error_code error;
  for (Session id = 0; id < 16; ++id) ASSERT_EQ(rig.call.CreateSession(kPlain), id);
  EXPECT_EQ(rig.call.CreateSession(kPlain, &error), Call::kInvalidSession);
  EXPECT_EQ(error, TooManySessions);

  EXPECT_EQ(rig.call.GetSessionState(3), SessionState::Stopped);
  // A stopped session refuses reports but takes controls, and no events come while nothing is
  // started.
  EXPECT_EQ(rig.Report(3, 1000, Feedback(1000)), InvalidSession);
  EXPECT_EQ(rig.Set<Call::CtrlEnableFastDrain>(3, true), kOk);
  EXPECT_THAT(rig.heard, IsEmpty());
  rig.call.StartSession(3);
  EXPECT_EQ(rig.call.GetSessionState(3), SessionState::Started);
  rig.call.DestroySession(3);
  for (const Session id : {3, 16, 0xFFFF}) {
    EXPECT_EQ(rig.call.GetSessionState(id), SessionState::None);
    rig.call.StopSession(id, &error);
    EXPECT_EQ(error, InvalidSession);
  }
  // The slot freed above is the only one open, so its number comes back.
  EXPECT_EQ(rig.call.CreateSession(kPlain), 3);
}

TEST(Call, ChecksSessionPolicies) {
  const auto hybrid = [](uint32_t mode, float ratio) {
    return FecPolicy::Hybrid(AllocationMode{mode}, {}, ratio);
  };
  Call::SessionPolicy narrow = kPlain;
  narrow.max_session_bandwidth = 499'999;
  // Static(1, 2) on 900 makes three times that, 2700, which equals the session limit and is still
  // refused: protection takes more than the plain ratio.
  const struct {
    Call::SessionPolicy policy;
    std::error_code error;
  } cases[] = {
      {Policy(0, 0), InvalidBandwidthPolicy},
      {Policy(2, 1), InvalidBandwidthPolicy},
      {narrow, InvalidBandwidthPolicy},
      {Policy(1, 9, FecPolicy::Static(40, 24)), kOk},
      {Policy(1, 9, FecPolicy::Static(40, 25)), InvalidFecPolicy},
      {Policy(1, 9, FecPolicy::Static(0, 1)), InvalidFecPolicy},
      {Policy(1, 9, FecPolicy::Static(1, 0)), InvalidFecPolicy},
      {Policy(900, 900, FecPolicy::Static(1, 2)), BandwidthTooLowForFec},
      {Policy(900, 900, FecPolicy::Static(1, 2), RtxMode::ProbingPadding), BandwidthTooLowForFec},
      {Policy(1, 9, FecPolicy::Dynamic(-0.1f)), InvalidFecPolicy},
      {Policy(1, 9, FecPolicy::Dynamic(NAN)), InvalidFecPolicy},
      {Policy(1, 9, FecPolicy::Dynamic(1), RtxMode::ProbingPadding), InvalidFecPolicy},
      {Policy(1, 9, hybrid(1, 0), RtxMode::RepairAlternate), kOk},
      {Policy(1, 9, hybrid(2, 0), RtxMode::Repair), InvalidFecPolicy},
      {Policy(1, 9, hybrid(0, NAN), RtxMode::Repair), InvalidFecPolicy},
      {Policy(1, 9, hybrid(0, 1)), InvalidFecPolicy},
      {Policy(1, 9, FecPolicy::Padding(), RtxMode::Repair), InvalidFecPolicy},
      {Policy(1, 9, FecPolicy::Alternating(1, 0)), InvalidFecPolicy},
      {Policy(1, 9, FecPolicy::Alternating(NAN, 0), RtxMode::Repair), InvalidFecPolicy},
      {Policy(1, 9, {.type = FecType{6}, .words = {}}), InvalidFecPolicy},
      {Policy(1, 9, {}, RtxMode::ProbingPadding), kOk},
  };
  for (const auto& c : cases) {
    // A fresh call for each row, so slot 0 shows whether a refused policy still took a place.
    Call call(CallType::UdpShift, "");
    std::error_code error;
    call.CreateSession(c.policy, &error);
    EXPECT_EQ(error, c.error) << "case " << &c - cases;
    EXPECT_EQ(call.GetSessionState(0), error ? SessionState::None : SessionState::Stopped);
  }
}

TEST(Call, KeepsMediaLimitsWithinThePolicyAndEachOther) {
  using Max = Call::CtrlMaxMediaBandwidth;
  using Min = Call::CtrlMinMediaBandwidth;
  using Limits = Call::CtrlMediaBandwidthLimits;
  using Nominal = Call::CtrlNominalMediaBandwidth;
  for (const CallType type : {CallType::Novel, CallType::UdpShift}) {
    Rig rig(type);
    const Session id = rig.Start(kPlain);
    EXPECT_EQ(rig.Set<Limits>(id, {200'000, 300'000}), kOk);
    EXPECT_EQ(rig.events[id].media_bandwidth, 300'000U);

    // Each limit is held by the policy on one side and by its partner on the other. With 200'000
    // to 300'000 in force, the maximum may lie from 200'000 to 500'000 and the minimum from
    // 100'000 to 300'000.
    EXPECT_EQ(rig.Set<Max>(id, Bandwidth(199'999)), BandwidthTooLow);
    EXPECT_EQ(rig.Set<Max>(id, Bandwidth(500'001)), BandwidthTooHigh);
    EXPECT_EQ(rig.Set<Min>(id, Bandwidth(99'999)), BandwidthTooLow);
    EXPECT_EQ(rig.Set<Min>(id, Bandwidth(300'001)), BandwidthTooHigh);
    EXPECT_EQ(rig.Set<Limits>(id, {300'000, 200'000}), InvalidControlParameter);
    EXPECT_EQ(rig.Set<Limits>(id, {99'999, 0}), InvalidControlParameter);
    EXPECT_EQ(rig.Set<Limits>(id, {0, 500'001}), InvalidControlParameter);
    EXPECT_EQ(rig.Set<Nominal>(id, 199'999), BandwidthTooLow);
    EXPECT_EQ(rig.Set<Nominal>(id, 500'001), BandwidthTooHigh);
    EXPECT_EQ(rig.Set<SessionCtrlMinSessionBandwidth>(id, 1'500'001), BandwidthTooHigh);
    EXPECT_EQ(rig.Set<SessionCtrlFairBandwidthWeight>(id, -1), InvalidControlParameter);
    EXPECT_EQ(rig.Set<SessionCtrlFairBandwidthWeight>(id, NAN), InvalidControlParameter);
    EXPECT_THAT(rig.Get<Limits>(id), testing::FieldsAre(200'000U, 300'000U));

    // Accepted, as it is below the session limit, but it reads back as the media maximum in force.
    EXPECT_EQ(rig.Set<SessionCtrlMinSessionBandwidth>(id, 400'000), kOk);
    EXPECT_EQ(rig.Get<SessionCtrlMinSessionBandwidth>(id), 300'000U);
    // Zero drops the limit, and the one of the policy applies again.
    EXPECT_EQ(rig.Set<Max>(id, Bandwidth::Zero()), kOk);
    EXPECT_EQ(rig.Set<Min>(id, Bandwidth::Zero()), kOk);
    EXPECT_EQ(rig.Get<Max>(id).val, 500'000U);
    EXPECT_EQ(rig.Get<Min>(id).val, 100'000U);

    const Session guarded = rig.Start(Policy(100'000, 500'000, FecPolicy::Static(1, 2)));
    // Three times 460'000 is 1'380'000, and a tenth more is 1'518'000, above the session limit of
    // 1'500'000.
    EXPECT_EQ(rig.Set<Min>(guarded, Bandwidth(460'000)), BandwidthTooLowForFec);
    // A control for calls is refused on a session, and one for sessions on a call.
    rig.Get<CallCtrlEstimatedBandwidth>(id, Unsupported);
    EXPECT_EQ(rig.SetOnCall<Nominal>(0), Unsupported);
  }
}

TEST(Call, ReportsTheTimeOfTheLastReportAcrossWrapsAndJumps) {
  Rig rig;
  const Session id = rig.Start(kPlain);
  EXPECT_EQ(rig.lastTime, 0U);
  // The step from UINT32_MAX - 5 to 100 is a wrap, 106 on, and the last one goes far back. A null
  // report still sets the time.
  for (const uint32_t time : {UINT32_MAX - 5, 100U, 150'100U, 400'000U, 70U}) {
    rig.call.IncomingRtcpReport(id, time, nullptr);
    EXPECT_EQ(rig.lastTime, time);
  }
}

class Callback : public testing::Test, public Rig {
 protected:
  Callback() {
    for (int i = 0; i < 3; ++i) Start(kPlain);
    // Starting the three sessions has already caused events, which the tests must not count.
    heard.clear();
  }

  /// Has the events reported, and runs `action` inside the first of them.
  void NotifyWith(const std::function<void()>& action) {
    // The flag lives as long as the closure. Reading it after the action shows that the closure
    // still exists, even if the action has replaced or unregistered the callback. It also keeps
    // the action to one run, should that cause events of its own.
    const auto owned = std::make_shared<bool>(true);
    call.RegisterBandwidthCallback([=, this](Session id, const Event& event, Call::ReportTime) {
      heard.push_back(id);
      events[id] = event;
      if (std::exchange(*owned, false)) action();
      EXPECT_FALSE(*owned) << "the callback must outlive its replacement";
    });
    // Session 2 is already started; starting it again reports on the three, from 0 on.
    call.StartSession(2);
  }
};

TEST_F(Callback, HearsStartedSessionsInAscendingOrder) {
  call.StopSession(1);
  call.StartSession(1);
  // Stopping 1 reports 0 and 2, and starting it again reports 0, 1 and 2.
  EXPECT_THAT(heard, ElementsAre(0, 2, 0, 1, 2));
}

TEST_F(Callback, MayUnregisterItself) {
  NotifyWith([&] { EXPECT_TRUE(call.UnregisterBandwidthCallback(0)); });
  call.StartSession(0);
  // The events for 1 and 2 were still due when the callback went, and are dropped, as are those of
  // the later start.
  EXPECT_THAT(heard, ElementsAre(0));
}

TEST_F(Callback, MayReplaceItself) {
  NotifyWith([&] {
    call.RegisterBandwidthCallback([&](Session id, auto&&...) { heard.push_back(id + 10); });
  });
  // The new callback takes over in the middle of a round, and gets the two events that were still
  // due.
  EXPECT_THAT(heard, ElementsAre(0, 11, 12));
}

TEST_F(Callback, MayDestroyItsSessionAndGetsNoStaleEventAfterwards) {
  // Three sessions share 600'000 as 200'000 each, two as 300'000. As 2 hears 300'000 and no id
  // comes twice, the events still due must carry the shares worked out after the destruction.
  call.SetCurrentBandwidth(600'000);
  NotifyWith([&] { call.DestroySession(0); });
  EXPECT_THAT(heard, ElementsAre(0, 1, 2));
  EXPECT_EQ(events[0].media_bandwidth, 200'000U);
  EXPECT_EQ(events[2].media_bandwidth, 300'000U);
}

TEST_F(Callback, LosesNoEventByReadingOrByARefusedControl) {
  // Neither request changes a share, so the events for 1 and 2 must still come, once each.
  NotifyWith([&] {
    Get<Call::CtrlFecConfig>(1);
    EXPECT_EQ(Set<Call::CtrlEnableRtx>(1, true), Unsupported);
  });
  EXPECT_THAT(heard, ElementsAre(0, 1, 2));
}

}  // namespace
}  // namespace kovi::test
