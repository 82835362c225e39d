/*
 * Drives whole FEC controllers through simulated feedback and checks the configurations they
 * publish, the bandwidth split they compute and the feedback at which FEC switches. Settings
 * usually go in first, and a run of feedbacks then lets the averaged loss settle before the last
 * configuration is read. Many expected figures depend on how many retransmission rounds fit into
 * the FEC delay, so round trip and NACK interval matter as much as the loss. The closing test
 * gives up exact figures, throws random extremes at the controllers and asks just for a few bounds
 * to hold.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "fec_session.h"
#include "kovi/resilience/hybrid_fec_ctrl.h"
#include "support/trace_capture.h"

namespace kovi::test {
namespace {

using namespace lumo;
using Allocator = ResilienceAllocatorType;

/// Its round trip of 100 ms takes two NACK intervals, so one round fits into the FEC delay.
struct HybridSession : FecSession {
  explicit HybridSession(Allocator type) : FecSession(FecCtrlType::Hybrid) {
    hybrid.SetResilienceAllocatorType(type);
    hybrid.SetMaxMediaBandwidth(2000000);
    hybrid.SetTargetLoss(0.001f);
  }

  // The base is built first, so ctrl is there to bind to and the constructor body can use hybrid.
  // The unchecked cast relies on the FecCtrlType::Hybrid passed above, and the reference lasts
  // only as long as ctrl is not replaced.
  HybridFecCtrl& hybrid = static_cast<HybridFecCtrl&>(*ctrl);
};

TEST(AudioHybridFecCtrl, SendsFecOnlyWhileRetransmissionIsSlow) {
  FecSession session(FecCtrlType::AudioHybrid);
  session.rttMs = 75;
  EXPECT_EQ(session.FeedUntilSwitch(0.1f), 0);  // Retransmission takes 375 ms.
  // One millisecond below the 375 that retransmission takes is enough for the next feedback to
  // turn FEC on.
  session.ctrl->SetFecOnOffDelayLimit(374, 9999);
  EXPECT_EQ(session.FeedUntilSwitch(0.1f), 1);

  // It takes 250 ms once the average loss is down to 6 %, which is with the fourth calm feedback.
  session.Feed(400, 0);
  session.Feed(60, 0.1f);
  EXPECT_EQ(session.FeedUntilSwitch(0), 4 + 480);
}

TEST(AudioHybridFecCtrl, KeepsPublishingOnALinkThatNeverNeededFec) {
  FecSession session(FecCtrlType::AudioHybrid);
  session.Feed(600, 0);
  session.bandwidth = 30000;
  session.Feed(1, 0);
  EXPECT_EQ(session.Last().totalBudgetBps, 30000U);
}

TEST(HybridFecCtrl, TracesItsSettingsAndEstimates) {
  const lumo::test::TraceCapture trace;
  const auto audio = CreateKoviFecCtrl(FecCtrlType::AudioHybrid);
  // The trace shows the 500 held to 400, while the 200 passes unchanged.
  audio->SetFecOnOffDelayLimit(500, 200);
  audio->UpdateAdaptationFeedback({.rttInMs = 100, .availableBandwidth = 1000000}, 1000);
  const auto ctrl = CreateKoviFecCtrl(FecCtrlType::Hybrid);
  auto& hybrid = static_cast<HybridFecCtrl&>(*ctrl);
  hybrid.SetLogPrefix("[s1]");
  hybrid.SetResilienceAllocatorType(Allocator::TargetLossAdjustment);
  hybrid.SetResilienceAllocatorType(Allocator::LossExponentialEven);

  // Without loss, retransmission is not estimated to take any time.
  const struct {
    const char* start;
    int32_t level;
  } lines[] = {
      {"CreateKoviFecCtrl: type: 3", ZU_TRACE_INFO},
      {" [rsfec] CHybridFecCtrl::SetFecOnOffDelayLimit, m_delayLimitToTurnOnFec = 400, "
       "m_delayLimitToTurnOffFec = 200 this=",
       ZU_TRACE_INFO},
      {" [rsfec] CHybridFecCtrl::UpdateAdaptationFeedback, m_avgLossRate = 0, baseRTT = 100, "
       "rtxDelayEsti = 0, rtxRedundancyEsti = 0, rtt = 100, availableBandwidth = 8000000 this=",
       ZU_TRACE_DETAIL},
      {"[s1] [rsfec] SetResilienceAllocatorType type = 3, m_pResilienceAllocator = ",
       ZU_TRACE_INFO},
      {"[s1] [rsfec] SetResilienceAllocatorType type = 1, m_pResilienceAllocator = 0x",
       ZU_TRACE_INFO},
  };
  for (const auto& line : lines) {
    const auto found = trace.Lines(line.start);
    ASSERT_EQ(found.size(), 1U) << line.start;
    // Finding the text with rfind at position 0 is a test for a prefix, so the line of a
    // controller without a log prefix has to begin with the space before [rsfec].
    EXPECT_EQ(found[0].text.rfind(line.start, 0), 0U) << found[0].text;
    EXPECT_EQ(found[0].level, line.level) << line.start;
  }
}

TEST(HybridFecCtrl, WaitsForAnAllocatorAndKeepsTheFirst) {
  FecSession session(FecCtrlType::Hybrid);
  auto& hybrid = static_cast<HybridFecCtrl&>(*session.ctrl);
  session.Feed(20, 0.1f, BANDWIDTH_PROBING);
  EXPECT_TRUE(session.configs.empty());
  EXPECT_EQ(hybrid.GetAllocation(), ResilienceAllocation{});

  // Only the even allocators heed the maximum of the media.
  hybrid.SetResilienceAllocatorType(Allocator{2});
  // This second choice is not taken up. An even allocator would have capped the media at 1000, but
  // it gets the whole 1000000.
  hybrid.SetResilienceAllocatorType(Allocator::LossExponentialEven);
  hybrid.SetMaxMediaBandwidth(1000);
  session.Feed(3, 0);
  EXPECT_EQ(session.configs.size(), 3U);
  EXPECT_EQ(hybrid.GetAllocation(), (ResilienceAllocation{0, 0, 1000000}));
}

TEST(HybridFecCtrl, SplitsTheBandwidthAsItsAllocatorSays) {
  // At 10 % of loss FEC is 9 in 25, and retransmission 11 in 100.
  const struct {
    Allocator type;
    AllocationMode mode;
    uint32_t minMedia, maxMedia;
    SenderReport sent;
    ResilienceAllocation allocation;
  } cases[] = {
      {Allocator::LossExponential, {}, 0, 0, {600000, 5, 0}, {264705, 66000, 669295}},
      {Allocator::LossExponential, {}, 0, 0, {600000, 5, 9000}, {264705, 9000, 726295}},
      {Allocator::LossExponentialEven, {}, 0, 900000, {1, 1, 1}, {244897, 74829, 680272}},
      {Allocator::LossExponentialEven, {}, 0, 500000, {}, {180000, 55000, 500000}},
      {Allocator::LossExponentialEven, {}, 900000, 900000, {}, {76595, 23404, 900000}},
      {Allocator::LossExponentialEven, {}, 1100000, 2000000, {}, {0, 0, 1100000}},
      {Allocator::LossExponentialEven,
       AllocationMode::FecOverMediaAndRtx,
       0,
       900000,
       {},
       {264705, 72866, 662427}},
  };
  for (const auto& c : cases) {
    HybridSession session(c.type);
    // With FEC laid over media and retransmission together, FEC takes 264705 first, and the
    // remaining 735295 is divided by 1.11 into 662427 of media and its 11 %.
    session.hybrid.SetAllocationMode(c.mode);
    // A minimum of 900000 leaves 100000 to be shared 36 to 11. One of 1100000 wins even over the
    // bandwidth of 1000000 and leaves nothing for repair.
    session.hybrid.SetMinMediaBandwidth(c.minMedia);
    // A maximum of 500000 shrinks FEC and retransmission with the media, to 36 % and 11 % of it,
    // and the other 265000 stays unallocated.
    session.hybrid.SetMaxMediaBandwidth(c.maxMedia);
    session.hybrid.SetSenderReport(c.sent);
    session.Feed(20, 0.1f);
    const ResilienceAllocation allocation = session.hybrid.GetAllocation();
    EXPECT_EQ(allocation.fecBandwidth, c.allocation.fecBandwidth) << &c - cases;
    EXPECT_EQ(allocation.rtxBandwidth, c.allocation.rtxBandwidth) << &c - cases;
    EXPECT_EQ(allocation.mediaBandwidth, c.allocation.mediaBandwidth) << &c - cases;
    EXPECT_EQ(session.Last(), (FecConfig{9, 1000000, 0, allocation.fecBandwidth, 0.36, 70, 64,
                                         FecConfigKind::Hybrid}));
  }
}

TEST(HybridFecCtrl, SendsFecAgainstWhatRetransmissionLeaves) {
  // Two rounds at a loss of 0.05 leave 0.0025, already under the target of 0.01. One allocator
  // answers that with kNoFec, the other with a count of 0.
  const struct {
    Allocator type;
    uint32_t nackIntervalMs;
    float loss, targetLoss;
    int32_t targetR;
  } cases[] = {
      {Allocator::LossExponential, 100, 0.2f, 0.001f, 15},
      {Allocator::LossExponential, 60, 0.2f, 0.001f, 5},  // Two rounds leave 4 %.
      {Allocator::LossExponential, 60, 0.05f, 0.01f, kNoFec},
      {Allocator::TargetLossAdjustment, 100, 0.2f, 0.001f, 16},
      {Allocator::TargetLossAdjustment, 60, 0.2f, 0.00005f, 13},
      {Allocator::TargetLossAdjustment, 60, 0.05f, 0.01f, 0},
      {Allocator::TargetLossAdjustment, 60, 0.95f, 0.001f, 25},  // Out of reach.
  };
  for (const auto& c : cases) {
    HybridSession session(c.type);
    session.rttMs = 50;
    session.hybrid.SetNackInterval(c.nackIntervalMs);
    session.hybrid.SetTargetLoss(c.targetLoss);
    session.hybrid.SetMaxFecToRtpRatio(0.8);
    session.Feed(20, c.loss);
    EXPECT_EQ(session.Last().targetR, c.targetR) << &c - cases;
    // A count of 15 is a ratio of 0.6, while 25 would be 1 and is cut to the maximum of 0.8.
    EXPECT_EQ(session.Last().fecToRtpRatio, std::clamp(c.targetR / 25.0, 0.0, 0.8)) << &c - cases;
  }
}

TEST(HybridFecCtrl, GivesItsAllocatorNoTargetBelowItsFloor) {
  // Each target gets a fresh session, because a solved count is held at its peak and would
  // otherwise leak into the next comparison.
  const auto repairCountFor = [](float targetLoss) {
    HybridSession session(Allocator::TargetLossAdjustment);
    session.rttMs = 50;
    session.hybrid.SetNackInterval(60);
    session.hybrid.SetTargetLoss(targetLoss);
    session.Feed(20, 0.2f);
    return session.Last().targetR;
  };
  const int32_t atFloor = repairCountFor(0.00001f);
  EXPECT_EQ(repairCountFor(0.000001f), atFloor);
  EXPECT_EQ(repairCountFor(0), atFloor);
  EXPECT_LT(repairCountFor(0.0001f), atFloor);  // The target does tell at this loss.
}

TEST(HybridFecCtrl, HoldsTheFecDelayToTheBudgetWhenItIsSet) {
  HybridSession session(Allocator::LossExponential);
  session.rttMs = 50;
  // The budget alone does not shorten the delay already in force; that takes the call to
  // SetEffectiveFecDelay below.
  session.hybrid.SetDelayBudget(60);
  session.Feed(20, 0.2f);
  EXPECT_EQ(session.Last().targetR, 5);  // Two rounds still fit into the initial 70 ms.

  // The 500 is held to the budget of 60, where a second round no longer fits. Taken as given, it
  // would have left room for both rounds and no reason for the count to rise to 15.
  session.hybrid.SetEffectiveFecDelay(500);
  session.Feed(1, 0.2f);
  EXPECT_EQ(session.Last().targetR, 15);
}

TEST(HybridFecCtrl, HoldsASolvedRepairCountAtItsPeak) {
  HybridSession session(Allocator::TargetLossAdjustment);
  session.rttMs = 50;
  session.hybrid.SetNackInterval(100);
  session.hybrid.SetTargetLoss(0.00005f);
  session.Feed(20, 0.2f);
  const int32_t forOneRound = session.Last().targetR;
  // The peak has to lie above 13, the count for two rounds, or its release could not be seen.
  ASSERT_GT(forOneRound, 13);

  session.hybrid.SetNackInterval(60);
  session.Feed(20, 0.2f);
  // The higher count outlasts 20 feedbacks at the lower need, and is gone after 43.
  EXPECT_EQ(session.Last().targetR, forOneRound);
  session.Feed(23, 0.2f);
  EXPECT_EQ(session.Last().targetR, 13);
}

TEST(HybridFecCtrl, SwitchesFecByLossAndByProbing) {
  // An allocator hears of a feedback after its owner has acted on it.
  const struct {
    Allocator type;
    int toTurnOn, toTurnOff;
  } cases[] = {{Allocator::LossExponential, 12, 22}, {Allocator::TargetLossAdjustment, 11, 21}};
  for (const auto& c : cases) {
    HybridSession session(c.type);
    session.hybrid.SetLossIntervalToTurnOffFec(5000);
    EXPECT_EQ(session.FeedUntilSwitch(0.1f), c.toTurnOn);
    EXPECT_EQ(session.FeedUntilSwitch(0), c.toTurnOff);
    // Probing turns FEC on with its first feedback, without any loss and at the full bandwidth,
    // and the first feedback after it turns FEC off. These calls share a session, so their order
    // matters.
    EXPECT_EQ(session.FeedUntilSwitch(0, BANDWIDTH_PROBING), 1);
    EXPECT_EQ(session.Last().probeRateBps, 1000000U);
    EXPECT_EQ(session.FeedUntilSwitch(0), 1);
  }
}

TEST(HybridFecCtrl, DropsRetransmissionOnlyInCongestion) {
  for (const Allocator type : {Allocator::LossExponential, Allocator::LossExponentialEven}) {
    HybridSession session(type);
    session.Feed(20, 0.1f);
    // A downgrade at the highest level does not stop retransmission by itself; adding
    // BANDWIDTH_CONGESTED_LOSSPROBING does.
    session.Feed(1, 0.1f, BANDWIDTH_DOWN | BANDWIDTH_HIGHESTLEVEL);
    EXPECT_GT(session.hybrid.GetAllocation().rtxBandwidth, 0U);
    session.Feed(1, 0.1f,
                 BANDWIDTH_DOWN | BANDWIDTH_HIGHESTLEVEL | BANDWIDTH_CONGESTED_LOSSPROBING);
    EXPECT_EQ(session.hybrid.GetAllocation().rtxBandwidth, 0U);
  }
}

TEST(HybridFecCtrl, AdvisesOfHeavyLossOnALongPathThatFits) {
  // The first row qualifies and the others fail on one value each: 120 ms is too short a round
  // trip, 181 ms exceeds the budget of 180, 0.35 is too little loss and 0.6 too much.
  const struct {
    uint32_t rttMs;
    float loss;
    AllocatorRtxMode mode;
  } cases[] = {{130, 0.4f, AllocatorRtxMode::HeavyLoss},
               {120, 0.4f, AllocatorRtxMode::Normal},
               {181, 0.4f, AllocatorRtxMode::Normal},
               {130, 0.35f, AllocatorRtxMode::Normal},
               {130, 0.6f, AllocatorRtxMode::Normal}};
  for (const auto& c : cases) {
    HybridSession session(Allocator::LossExponential);
    session.hybrid.SetDelayBudget(180);
    session.rttMs = c.rttMs;
    session.Feed(20, c.loss);
    EXPECT_EQ(session.hybrid.GetRtxMode(), c.mode) << &c - cases;
  }
}

/// Does random things to a controller, with values from the ends of every range.
class Abuser {
 public:
  explicit Abuser(uint32_t seed) : m_random(seed) {}

  void Step(FecSession& session) {
    IKoviFecCtrl& ctrl = *session.ctrl;
    // Four of the twelve numbers reach the default, so about a third of the steps feed reports and
    // let the settings made so far act together. Enum values are drawn as bare numbers, and the
    // clock may jump far enough to wrap.
    switch (Below(12)) {
      case 0:
        return ctrl.SetMaxFecToRtpRatio(Real());
      case 1:
        return ctrl.SetTargetLoss(Real());
      case 2:
        return ctrl.SetDelayBudget(Count());
      case 3:
        return ctrl.SetDynamicFecMode(DynamicFecMode{Below(5)});
      case 4:
        return ctrl.SetFecBudgetFactor(Real());
      case 5:
        return ctrl.UpdateFecEncoderStats({0, Count(), 0, FecEncoderState(Below(5))});
      case 6:
        return session.Report(3, Below(256), Below(256), Below(256));
      case 7:
        ctrl.GetResilienceMode(Count(), session.nowMs, Real(), Count(), Count());
        session.nowMs += Count();
        return;
      default:
        session.bandwidth = Count();
        session.rttMs = Count();
        // std::fmin returns its other argument for NaN, so NaN and infinity both become a loss of
        // 1, while -1 goes through. The state is 0 three times in four and arbitrary bits
        // otherwise.
        return session.Feed(15, std::fmin(Real(), 1.0f), Below(4) == 0 ? Below(0x20000) : 0);
    }
  }

 private:
  uint32_t Below(uint32_t limit) { return m_random() % limit; }
  uint32_t Count() { return std::array{0U, 1U, 25U, 75U, 1000000U, UINT32_MAX}[Below(6)]; }
  float Real() {
    return std::array{-1.0f, 0.0f, 0.0001f, 0.1f, 0.5f, 0.97f, 1.0f, INFINITY, NAN}[Below(9)];
  }

  std::mt19937 m_random;
};

TEST(FecCtrl, PublishesSoundConfigurationsWhateverItIsGiven) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    // Since 5 and 4 share no factor, 40 seeds pair each type number with each allocator number
    // twice. The allocator matters where the cast below succeeds.
    FecSession session(FecCtrlType{seed % 5});
    if (auto* hybrid = dynamic_cast<HybridFecCtrl*>(session.ctrl.get())) {
      hybrid->SetResilienceAllocatorType(Allocator{seed % 4});
      hybrid->SetMaxMediaBandwidth(UINT32_MAX);
    }
    Abuser abuser(seed);
    for (int step = 0; step < 500; ++step) abuser.Step(session);

    for (const FecConfig& config : session.configs) {
      ASSERT_LE(config.fecBudgetBps, config.totalBudgetBps) << seed;
      ASSERT_GE(config.targetR, kNoFec) << seed;
      // A NaN fails this too, as its comparison with 0 is false.
      ASSERT_GE(config.fecToRtpRatio, 0) << seed;
      // One check covers three fields, because NaN or infinity in one of them carries over into
      // the sum.
      ASSERT_TRUE(std::isfinite(config.fecToRtpRatio + config.networkLoss + config.targetLoss))
          << seed;
    }
  }
}

}  // namespace
}  // namespace kovi::test
