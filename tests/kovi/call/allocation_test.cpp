/*
 * Checks how a call divides its bandwidth among sessions by minimum, priority and weight, and how
 * protection, nominal rates and oversubscription change the shares. The tests start sessions on a
 * Rig, set controls and then call Distribute, after which the shares are read from the reported
 * events. Session ids count up from 0 in the order of starting, so table rows, expected lists and
 * events line up by index.
 */
#include <cmath>

#include "call_rig.h"

namespace kovi::test {
namespace {

using testing::ElementsAre;

std::vector<uint32_t> Shares(const Rig& rig) {
  std::vector<uint32_t> shares;
  for (const auto& [id, event] : rig.events) shares.push_back(event.allocated_bandwidth);
  return shares;
}

Session StartWithPriority(Rig& rig, Call::SessionPolicy policy, uint32_t priority) {
  policy.priority = priority;
  return rig.Start(policy);
}

TEST(Allocation, FollowsMinimaPrioritiesWeightsAndHeadroom) {
  struct Want {
    uint32_t minKbps, maxKbps, priority;
    float weight;
    uint32_t getsKbps;
  };
  // In the first row the minima take 200 of 700, priority 2 is filled to its 500, and 200 are left
  // for the other. In the headroom row the 200 above the minima go by maximum less minimum, 100 to
  // 300, so as 50 and 150. In the capped row the first session stops at 100 and the other 600 are
  // split 1 to 3.
  const struct {
    const char* name;
    uint32_t totalKbps;
    std::vector<Want> sessions;
  } cases[] = {
      {"priority", 700, {{100, 500, 1, 0, 200}, {100, 500, 2, 0, 500}}},
      {"signed priority", 700, {{100, 500, 0, 0, 500}, {100, 500, UINT32_MAX, 0, 200}}},
      {"minima above the total", 150, {{100, 500, 2, 0, 100}, {100, 500, 1, 0, 100}}},
      {"headroom", 300, {{0, 100, 0, 0, 50}, {100, 400, 0, 0, 250}}},
      {"weights", 400, {{0, 1000, 0, 1, 100}, {0, 1000, 0, 3, 300}}},
      {"capped", 700, {{0, 100, 0, 4, 100}, {0, 900, 0, 1, 150}, {0, 900, 0, 3, 450}}},
      {"over-served", 700, {{500, 1000, 0, 1, 500}, {0, 1000, 0, 1, 200}}},
      {"over-served gets the rest", 700, {{500, 1000, 0, 1, 600}, {0, 100, 0, 1, 100}}},
      {"weights within a priority", 600, {{0, 200, 1, 1, 200}, {0, 900, 0, 9, 400}}},
      {"endless weight", 512, {{128, 1000, 0, 1, 128}, {0, 1000, 0, INFINITY, 384}}},
      {"more than all can use", 5000, {{0, 100, 0, 1, 100}, {0, 200, 0, 1, 200}}},
      {"maxima beyond 32 bits",
       3'000'000,
       {{0, 4'000'000, 0, 0, 1'500'000}, {0, 4'000'000, 0, 0, 1'500'000}}},
  };
  for (const CallType type : {CallType::Novel, CallType::TcpShift}) {
    for (const auto& c : cases) {
      Rig rig(type);
      // The call holds its bandwidth to its maximum, which must not cut the 3'000'000 kbps of the
      // last row.
      rig.call.SetMaxBandwidth(UINT32_MAX);
      for (const Want& want : c.sessions) {
        const Session id =
            StartWithPriority(rig, Policy(want.minKbps * 1000, want.maxKbps * 1000), want.priority);
        rig.Set<SessionCtrlFairBandwidthWeight>(id, want.weight);
      }
      rig.Distribute(c.totalKbps * 1000);
      for (Session id = 0; id < c.sessions.size(); ++id) {
        EXPECT_NEAR(rig.events[id].allocated_bandwidth, c.sessions[id].getsKbps * 1000, 1)
            << c.name;
      }
    }
  }
}

TEST(Allocation, GivesWhatIsSpareAsRoomForTheProtectionOfEachPolicy) {
  // Protection comes on top of 100'000 of media. Static 10 and 2 gives 120'000 and a tenth more;
  // Dynamic(9) stops at the session limit of 300'000. Hybrid adds 0.25 and 0.5, while Alternating
  // gets no more than 0.5 alone gives.
  const struct {
    FecPolicy fec;
    RtxMode rtxMode;
    uint32_t shareBps;
  } cases[] = {
      {{}, RtxMode::None, 100'000},
      {{}, RtxMode::Repair, 150'000},
      {{}, RtxMode::ProbingPadding, 112'500},
      {FecPolicy::Static(10, 2), RtxMode::None, 132'000},
      {FecPolicy::Dynamic(0.25f), RtxMode::Repair, 125'000},
      {FecPolicy::Dynamic(9), RtxMode::None, 300'000},
      {FecPolicy::Hybrid({}, {}, 0.25f), RtxMode::Repair, 175'000},
      {FecPolicy::Padding(), RtxMode::None, 112'500},
      {FecPolicy::Alternating(0.25f, 0), RtxMode::Repair, 150'000},
  };
  for (const auto& c : cases) {
    Rig rig;
    Call::SessionPolicy policy = Policy(0, 100'000, c.fec, c.rtxMode);
    policy.rtxPolicy.maxRtxRatio = 0.5f;
    rig.Set<SessionCtrlBandwidthReserveRatio>(rig.Start(policy), 0.125f);
    // More than any row can use, so the limits of the session alone decide its share.
    rig.Distribute(1'000'000);
    EXPECT_THAT(Shares(rig), ElementsAre(c.shareBps)) << "case " << &c - cases;
  }
}

TEST(Allocation, GivesNothingMoreToASessionWhoseMinimumIsAboveItsMaximum) {
  Rig rig;
  Call::SessionPolicy guarded = Policy(0, 100'000, FecPolicy::Static(10, 2));
  guarded.max_session_bandwidth = 100'000;
  // With its protection this minimum comes to 132'000, above the session limit of 100'000. The
  // minimum wins, and the other session gets the remaining 368'000.
  rig.Set<Call::CtrlMediaBandwidthLimits>(rig.Start(guarded), {100'000, 100'000});
  rig.Start(Policy(0, 1'000'000));
  rig.Distribute(500'000);
  EXPECT_THAT(Shares(rig), ElementsAre(132'000, 368'000));
}

TEST(Allocation, KeepsFromTheOthersOnlyTheRecentPeakOfANominalSession) {
  Rig rig;
  const Session audio = rig.Start(Policy(8000, 128'000));
  const Session video = rig.Start(Policy(0, 1'000'000));
  rig.Set<Call::CtrlNominalMediaBandwidth>(audio, 64'000);
  // A peak 6 seconds old still counts, as 30'000 does at 112'000, and one 11 seconds old does not.
  // The small step back in time keeps the peak, the large one starts afresh, and 90'000 is cut to
  // the nominal 64'000.
  const struct {
    uint32_t nowMs, sendBps, keptBps;
  } steps[] = {
      {100'000, 40'000, 40'000}, {99'990, 20'000, 40'000},  {101'000, kNoSendRate, 40'000},
      {106'000, 30'000, 40'000}, {112'000, 20'000, 30'000}, {123'000, 10'000, 10'000},
      {124'000, 90'000, 64'000}, {1000, 5000, 5000},
  };
  for (const auto& step : steps) {
    rig.Set<Call::CtrlEdgeSendRate>(audio, step.sendBps, step.nowMs);
    rig.Distribute(500'000);
    // The audio session is given its nominal rate at each step, so the shares may add up to more
    // than the call has: 64'000 and 460'000 of 500'000.
    EXPECT_EQ(rig.events[audio].allocated_bandwidth, 64'000U);
    EXPECT_EQ(rig.events[video].allocated_bandwidth, 500'000 - step.keptBps) << step.nowMs;
  }

  // The three fields add up to 1230, which is what is now kept from the video session.
  rig.Set<Call::CtrlSenderReport>(audio, {1000, 200, 30}, 140'000);
  rig.Distribute(500'000);
  EXPECT_EQ(rig.events[video].allocated_bandwidth, 498'770U);
  // With the call at its maximum, the full nominal 64'000 is kept instead of the recent peak.
  rig.call.SetMaxBandwidth(500'000);
  rig.Distribute(500'000);
  EXPECT_EQ(rig.events[video].allocated_bandwidth, 436'000U);
}

TEST(Allocation, OversubscribesMarkedSessionsUntilTheSwitchClearsTheirMarks) {
  Rig rig;
  for (const uint32_t priority : {1, 2, 3}) {
    const Session id = StartWithPriority(rig, Policy(100'000, 1'000'000), priority);
    rig.Set<Call::CtrlBandwidthOversubscription>(id, priority != 3);
  }
  rig.Distribute(900'000);
  EXPECT_THAT(Shares(rig), ElementsAre(100'000, 100'000, 700'000));

  // The minima leave 600'000, and each marked session gets that whole, on top of its 100'000.
  rig.SetOnCall<CallCtrlEnableBandwidthOversubscription>(true);
  rig.Distribute(900'000);
  EXPECT_THAT(Shares(rig), ElementsAre(700'000, 700'000, 100'000));
  EXPECT_TRUE(rig.events[0].allocated_with_oversubscription);
  EXPECT_FALSE(rig.events[2].allocated_with_oversubscription);
  // The three maxima, 3'000'000 together, fit, so nothing has to be given out twice.
  rig.Distribute(3'300'000);
  EXPECT_FALSE(rig.events[0].allocated_with_oversubscription);

  rig.SetOnCall<CallCtrlEnableBandwidthOversubscription>(false);
  rig.SetOnCall<CallCtrlEnableBandwidthOversubscription>(true);
  rig.Distribute(900'000);
  EXPECT_THAT(Shares(rig), ElementsAre(100'000, 100'000, 700'000));
}

}  // namespace
}  // namespace kovi::test
