// Whole calls, through the example's engine and link. The bounds are loose, and on both sides: a
// call that sends too much fails by its queue and its loss.

#include <gmock/gmock.h>

#include "simulated_call/call.h"

namespace sim {
namespace {

using enum RoadKind;
using enum PacketKind;

// Positions of the services in a scenario that keeps the default ones. SingleStream has just one
// service, its video at index 0, so these don't fit it.
constexpr size_t kAudio = 0;
constexpr size_t kVideo = 1;
constexpr uint32_t kDropSec = 60;  ///< Where the default steps fall from 2500 to 600 kbit/s.

struct Range {
  double min, max;
};

// Both ends are included, so {0, 0} demands exactly zero.
auto Within(Range range) { return testing::AllOf(testing::Ge(range.min), testing::Le(range.max)); }

// A step is a capacity in kbit/s and its duration in seconds. This one keeps the default steps, on
// which kDropSec depends.
const LinkSpec kSteps;
const LinkSpec kSteady{.steps = {{1000, 100}}};
const LinkSpec kLossy{.steps = {{2000, 100}}, .loss = 0.05};
const LinkSpec kTcpSteps{.transport = Transport::Tcp};

/// One stream that could use 4 Mbit/s: evenly paced from a high start, or for the estimator in
/// bursts of four from a low one.
Scenario SingleStream(RoadKind road, const LinkSpec& link) {
  // The start of 2560 kbit/s lies above the first step of each link used here, so that road has to
  // come down; the estimator's 300 lies below them and has to climb.
  const bool isEstimator = road == Estimator;
  return {.road = road,
          .services = {{.name = "video",
                        .minKbps = 100,
                        .maxKbps = 4000,
                        .frameMs = 1,
                        .frameUnitBytes = (isEstimator ? 4 : 1) * kMaxPacketBytes}},
          .startKbps = isEstimator ? 300U : 2560U,
          .link = link};
}

TEST(WholeCall, UsesTheLinkWithoutFloodingIt) {
  // The lower bounds matter too. A call that never probes beyond the capacity fails kOvershoots,
  // and kRandom encloses the lossy link's own 0.05, leaving up to 0.02 for packets lost to the
  // queue. kNone suits TCP, where a full link blocks instead of dropping.
  constexpr Range kNone{0, 0}, kLittle{0, 0.02}, kOvershoots{0.005, 0.08}, kRandom{0.04, 0.07};
  const struct {
    const char* name;
    Scenario scenario;
    Range utilisation;
    Range loss;
  } cases[] = {
      {"one stream, legacy, steady", SingleStream(Legacy, kSteady), {0.94, 1}, kOvershoots},
      {"one stream, legacy, steps", SingleStream(Legacy, kSteps), {0.61, 0.75}, kOvershoots},
      {"one stream, legacy, lossy", SingleStream(Legacy, kLossy), {0.85, 0.98}, kRandom},
      {"one stream, estimator, steady", SingleStream(Estimator, kSteady), {0.92, 0.99}, kLittle},
      {"one stream, estimator, steps", SingleStream(Estimator, kSteps), {0.86, 0.98}, kLittle},
      {"one stream, estimator, lossy", SingleStream(Estimator, kLossy), {0.84, 0.97}, kRandom},

      {"legacy, steps", {Legacy}, {0.6, 0.76}, kOvershoots},
      {"legacy, defer", {Legacy, "defer-downgrade"}, {0.58, 0.76}, kOvershoots},
      {"legacy, loss-based", {Legacy, "loss-based"}, {0.6, 0.92}, kOvershoots},
      {"legacy, basic", {Legacy, "basic-hybrid"}, {0.6, 0.8}, kOvershoots},
      {"legacy, lossy", {.road = Legacy, .link = kLossy}, {0.85, 0.99}, kRandom},
      {"legacy, TCP", {.road = Legacy, .link = kTcpSteps}, {0.6, 0.82}, kNone},

      {"freshapi, steady", {.road = FreshApi, .link = kSteady}, {0.85, 0.99}, kOvershoots},
      {"freshapi, steps", {FreshApi}, {0.55, 0.75}, kOvershoots},
      {"freshapi, defer", {FreshApi, "defer-downgrade"}, {0.55, 0.75}, kOvershoots},
      {"freshapi, loss-based", {FreshApi, "loss-based"}, {0.58, 0.9}, kOvershoots},
      // No event ever comes, so the services stay at their 124 kbit/s of a mean 1220.
      {"freshapi, basic", {FreshApi, "basic-hybrid"}, {0.1, 0.11}, kNone},
      {"freshapi, lossy", {.road = FreshApi, .link = kLossy}, {0.82, 0.98}, kRandom},
      {"freshapi, TCP", {.road = FreshApi, .link = kTcpSteps}, {0.55, 0.8}, kNone},

      {"estimator, steps", {Estimator}, {0.85, 0.99}, kLittle},
      {"estimator, lossy", {.road = Estimator, .link = kLossy}, {0.88, 0.99}, kRandom},
      {"estimator, TCP", {.road = Estimator, .link = kTcpSteps}, {0.88, 0.99}, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Tally call = RunCall(c.scenario).Whole();
    EXPECT_THAT(call.Utilisation(), Within(c.utilisation));
    EXPECT_THAT(call.Loss(), Within(c.loss));
    // Good utilisation and low loss could still hide a standing queue, so the delay is held to
    // half of what the link can store.
    EXPECT_LE(call.QueueMs(50), c.scenario.link.queueMs / 2);
  }
}

TEST(WholeCall, ComesUnderTheCapacitySoonAfterADropAtTheCostOfVideo) {
  const struct {
    RoadKind road;
    uint32_t seconds;
  } cases[] = {{Legacy, 4}, {FreshApi, 4}, {Estimator, 2}};
  for (const auto& c : cases) {
    // These cases have no name, so a failure is marked with the index of its case.
    SCOPED_TRACE(&c - cases);
    const CTimeline timeline = RunCall({c.road});
    // The rate has to be well above 600 just before the drop, or a call that was slow all along
    // would pass the checks below.
    EXPECT_GT(timeline.Between(kDropSec - 2, kDropSec).SentKbps(), 900);

    // Two seconds are measured once the time allowed has passed: from 64 to 66 for a case with 4,
    // from 62 to 64 for the estimator.
    const Tally after = timeline.Between(kDropSec + c.seconds, kDropSec + c.seconds + 2);
    EXPECT_THAT(after.SentKbps(), Within({400, 610}));
    // Audio keeps its full rate, so the whole cut has to come out of the video. No loss at all is
    // allowed either, so the overshoot has to be over before this window opens.
    EXPECT_THAT(after.SentKbps(kAudio, Media), Within({50, 57}));
    EXPECT_EQ(after.Loss(), 0);
  }
}

TEST(WholeCall, TheSessionBasedControllerProtectsALossyLinkAndNoOther) {
  // The first 10 seconds are left out, so that the start of the call doesn't blur the figures.
  const Tally lossy = RunCall({.road = FreshApi, .link = kLossy}).Between(10, 100);
  EXPECT_THAT(lossy.SentKbps(kAudio, Fec), Within({10, 57}));
  EXPECT_THAT(lossy.SentKbps(kVideo, Retransmission), Within({30, 150}));
  EXPECT_GT(lossy.SentKbps(kVideo, Media), 0.6 * lossy.SentKbps());
  // Loss that remains after repair: with 0.05 on the link, less than 0.0125 may be left.
  EXPECT_LT(lossy.ResidualLoss(), kLossy.loss / 4);

  // At 10'000 kbit/s the link has far more room than the video takes and loses nothing, so no
  // protection may be sent.
  const Tally clean = RunCall({.road = FreshApi, .link = {.steps = {{10'000, 30}}}}).Whole();
  EXPECT_THAT(clean.SentKbps(kVideo, Media), Within({2400, 2500}));
  for (const size_t service : {kAudio, kVideo}) {
    EXPECT_EQ(clean.SentKbps(service, Fec) + clean.SentKbps(service, Retransmission), 0);
  }
}

TEST(WholeCall, OutlivesAStretchWithoutFeedback) {
  // The capacity stays at 1000 while feedback is missing, so a change of the estimate from 20 s to
  // 30 s comes from the silence alone. The drop to 600 follows only when feedback is back.
  const LinkSpec link{.steps = {{1000, 20}, {1000, 10, /*losesFeedback=*/true}, {600, 30}}};
  const struct {
    RoadKind road;
    double silentOverBefore;  ///< Only one controller hands on its back-off of a fifth.
  } cases[] = {{Legacy, 1}, {FreshApi, 0.8}, {Estimator, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    const CTimeline timeline = RunCall({.road = c.road, .link = link});
    // The first second of the silence still stands for the estimate before it, and the second
    // window opens at 23 s to give a back-off time to happen. With a tolerance of 0.1, a ratio of
    // 0.8 can't pass for 1.
    const double beforeKbps = timeline.Between(20, 21).EstimateKbps();
    const double silentKbps = timeline.Between(23, 30).EstimateKbps();
    EXPECT_NEAR(silentKbps / beforeKbps, c.silentOverBefore, 0.1);

    // Starts 15 seconds after feedback returned on the slower link, time enough to have settled on
    // it.
    const Tally after = timeline.Between(45, 60);
    EXPECT_THAT(after.Utilisation(), Within({0.75, 1.01}));
    EXPECT_LT(after.Loss(), 0.02);
  }
}

TEST(WholeCall, AdaptsAsUsualAcrossTheWrapOfAnyClock) {
  // The tick wraps, the tick changes its sign, and the stamps in 0.1 ms wrap.
  const uint64_t wrapsUs[] = {kUsPerMs << 32, kUsPerMs << 31, uint64_t{100} << 32};
  for (const RoadKind road : {Legacy, FreshApi, Estimator}) {
    Scenario scenario{.road = road, .link = {.steps = {{2000, 20}, {600, 20}}, .loss = 0.02}};
    const Tally usual = RunCall(scenario).Between(20, 40);
    for (const uint64_t wrapUs : wrapsUs) {
      SCOPED_TRACE(testing::Message() << "road " << static_cast<int>(road) << " at " << wrapUs);
      // The drop to 600 comes at 20 s and the wrap one second later, while the controller is still
      // adapting. Nothing but the clock differs from the usual run, so a larger deviation comes
      // from the wrap.
      scenario.clockStartUs = wrapUs - 21 * kUsPerSec;
      const Tally wrapped = RunCall(scenario).Between(20, 40);
      EXPECT_NEAR(wrapped.SentKbps(), usual.SentKbps(), 60);
      EXPECT_NEAR(wrapped.Loss(), usual.Loss(), 0.03);
    }
  }
}

}  // namespace
}  // namespace sim
