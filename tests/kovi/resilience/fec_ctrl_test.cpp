/*
 * Checks how the FEC controllers turn feedback on loss and bandwidth into published configs, and
 * the share calculation behind the optimised mode. Most tests drive a controller through
 * FecSession: Feed and FeedUntilSwitch advance its clock by 250 ms for each feedback, Report
 * passes in the loss before and after repair without moving the clock, and Last returns the newest
 * config. Expected counts of feedbacks are therefore times in disguise. Settings made before a
 * Feed shape what it publishes, so the order of the calls matters.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fec_session.h"
#include "kovi/resilience/dynamic_fec_ctrl.h"
#include "kovi/resilience/fec_formulas.h"
#include "kovi/resilience/optimised_fec_share.h"
#include "support/trace_capture.h"

namespace kovi::test {
namespace {

using namespace lumo;

constexpr BandwidthState kLastStep = BANDWIDTH_DOWN | BANDWIDTH_HIGHESTLEVEL;

/// Takes a thousand bits per second from the media.
struct Listener final : IFecBudgetListener {
  void OnFecBudget(FecBudget& budget, uint32_t /*nowMs*/) override {
    offers.push_back(budget.mediaBudget);
    budget.mediaBudget -= 1000;
  }

  std::vector<uint32_t> offers;
};

TEST(FecCtrl, AnUnknownTypeGivesNothing) {
  const lumo::test::TraceCapture trace(ZU_TRACE_ERROR);
  EXPECT_EQ(CreateKoviFecCtrl(FecCtrlType{5}), nullptr);
  EXPECT_TRUE(trace.Has("CreateKoviFecCtrl: Unknown type: 5"));
}

TEST(FecCtrl, TracesTheMaximumRatioOnlyWhenItChanges) {
  const lumo::test::TraceCapture trace;
  const auto ctrl = CreateKoviFecCtrl(FecCtrlType::Static);
  ctrl->SetLogPrefix("[s2]");
  for (const double ratio : {2.0, 2.0, 1.0}) ctrl->SetMaxFecToRtpRatio(ratio);

  const auto lines = trace.Lines("SetMaxFecToRtpRatio");
  ASSERT_EQ(lines.size(), 2U);
  // The trace goes on with the address of the controller, so only the start of the line is
  // compared.
  EXPECT_EQ(lines[0].text.rfind("[s2] [rsfec] CFecCtrl::SetMaxFecToRtpRatio: ratio=2 this=", 0),
            0U);
  EXPECT_EQ(lines[1].text.rfind("[s2] [rsfec] CFecCtrl::SetMaxFecToRtpRatio: ratio=1 this=", 0),
            0U);
  EXPECT_EQ(lines[1].level, ZU_TRACE_INFO);
  EXPECT_EQ(ctrl->GetMaxFecToRtpRatio(), 1);
  EXPECT_EQ(trace.Lines("CreateKoviFecCtrl: type: 1").at(0).level, ZU_TRACE_INFO);
}

TEST(FecCtrl, DetectsLastingHeavyLossAndHoldsToIt) {
  const auto ctrl = CreateKoviFecCtrl(FecCtrlType::NoFec);
  // The clock wraps to 0 after 1001 ms, in the middle of the first two seconds of loss, so the
  // detector must work with differences of times.
  const uint32_t startMs = UINT32_MAX - 1000;
  const auto detectedAfter = [&](uint32_t ms, float loss) {
    ctrl->UpdateLossBurst({.lossRatio = loss}, startMs + ms);
    return ctrl->IsLossBurstDetected();
  };

  ctrl->SetLossBurstConfig({.enabled = 1});
  // The loss has to last 2000 ms. The last heavy report comes at 2000 and holds the detection for
  // 30000 ms, so it is still there at 32000 and gone at 32001.
  for (uint32_t ms = 0; ms < 2000; ms += 200) EXPECT_FALSE(detectedAfter(ms, 0.3f)) << ms;
  EXPECT_TRUE(detectedAfter(2000, 0.3f));
  EXPECT_TRUE(detectedAfter(32000, 0.29f));
  EXPECT_FALSE(detectedAfter(32001, 0.29f));

  // With a count of 0 a single heavy report is enough. Disabling ends the detection at once, even
  // when all packets are lost.
  ctrl->SetLossBurstConfig({.enabled = 1, .count = 0});
  EXPECT_TRUE(detectedAfter(33000, 1));
  ctrl->SetLossBurstConfig({.enabled = 0, .count = 0});
  EXPECT_FALSE(detectedAfter(34000, 1));
}

TEST(NoFecCtrl, PublishesChangesAndPadsWhileProbing) {
  FecSession session(FecCtrlType::NoFec);
  session.Feed(2, 0.5f);
  session.Feed(1, 0, BANDWIDTH_PROBING);
  // The second feedback changes nothing in the config, so it publishes nothing.
  const std::vector<FecConfig> expected = {{kNoFec, 1000000}, {1, 1000000, 1000000}};
  EXPECT_EQ(session.configs, expected);
  EXPECT_EQ(session.ctrl->GetMaxFecToRtpRatio(), 0);
}

TEST(StaticFecCtrl, SplitsByItsBlockUpToTheMaximumRatio) {
  FecSession session(FecCtrlType::Static);
  session.Feed(1, 0);
  session.ctrl->SetMaxK(4);
  // One repair packet on a block of 4 is a ratio of 0.25 and takes 0.25 / 1.25 of the bandwidth,
  // or 200000. Eight on 4 would be a ratio of 2 and is held at 1, half the bandwidth. The repeated
  // 1 publishes nothing.
  for (const int32_t targetR : {1, 1, 8}) session.ctrl->SetTargetR(targetR);
  session.ctrl->SetMaxK(0);
  const std::vector<FecConfig> expected = {
      {kNoFec, 1000000, 0, 0, 0, 70, 64, FecConfigKind::Static},
      {kNoFec, 1000000, 0, 0, 0, 70, 4, FecConfigKind::Static},
      {1, 1000000, 0, 200000, 0.25, 70, 4, FecConfigKind::Static},
      {8, 1000000, 0, 500000, 1, 70, 4, FecConfigKind::Static},
      {8, 1000000, 0, 0, 0, 70, 0, FecConfigKind::Static},
  };
  EXPECT_EQ(session.configs, expected);
}

TEST(StaticFecCtrl, HoldsItsBudgetFactorBetweenNoneAndAll) {
  // A block of 4 and 1 leaves the media four fifths of what the factor lets it have.
  const struct {
    float factor;
    uint32_t fecBudgetBps;
  } cases[] = {{2, 200000}, {1, 200000}, {0.5f, 600000}, {-0.5f, 1000000}, {NAN, 1000000}};
  // A factor of 0.5 leaves the media 1000000 * 0.5 * 4 / 5 = 400000 and FEC the other 600000.
  // Factors are held between 0 and 1, and NAN counts as 0, which gives FEC everything.
  for (const auto& c : cases) {
    FecSession session(FecCtrlType::Static);
    session.ctrl->SetFecBudgetFactor(c.factor);
    session.ctrl->SetMaxK(4);
    session.Feed(1, 0);
    session.ctrl->SetTargetR(1);
    EXPECT_EQ(session.Last().fecBudgetBps, c.fecBudgetBps) << c.factor;
  }
}

TEST(FecCtrl, LetsTheListenerRewriteTheScaledMediaBudget) {
  for (const FecCtrlType type : {FecCtrlType::Static, FecCtrlType::Dynamic}) {
    FecSession session(type);
    Listener listener;
    session.ctrl->SetBudgetListener(&listener);
    session.ctrl->SetFecBudgetFactor(0.5f);
    session.ctrl->SetTargetR(2);
    // No feedback has brought a bandwidth yet, so there is nothing to split, but the new repair
    // count is published all the same.
    EXPECT_EQ(session.Last().fecBudgetBps, 0U);

    session.ctrl->SetMaxFecToRtpRatio(0);
    session.ctrl->SetMaxK(8);
    session.Feed(1, 0, BANDWIDTH_ROLLBACK);
    // With a maximum ratio of 0 just the factor cuts the media, to 500000. The listener lowers
    // that to 499000 and FEC gets the rest. The setters called before the feedback made no offer.
    EXPECT_EQ(listener.offers, std::vector<uint32_t>{500000});
    EXPECT_EQ(session.Last().fecBudgetBps, 501000U);
  }
}

TEST(DynamicFecCtrl, GoesOnAfterLastingLossAndOffAfterLastingCalm) {
  FecSession session(FecCtrlType::Dynamic);
  // The eleventh feedback comes 10 * 250 = 2500 ms after the first. Nine repair packets on the 25
  // source packets that the encoder reports make a ratio of 0.36, and 1000000 * 0.36 / 1.36 is
  // 264706; the limit of 64 has no part in it.
  EXPECT_EQ(session.FeedUntilSwitch(0.1f), 11);
  EXPECT_EQ(session.Last(),
            (FecConfig{9, 1000000, 0, 264706, 0.36, 70, 64, FecConfigKind::Dynamic}));
  // From the first calm feedback to the 121st it is 120 * 250 ms, or 30 seconds.
  EXPECT_EQ(session.FeedUntilSwitch(0), 121);
  EXPECT_EQ(session.Last(), (FecConfig{kNoFec, 1000000, 0, 0, 0, 70, 64, FecConfigKind::Dynamic}));

  // A sender that has all it wants goes on sooner, and with twice the budget.
  session.ctrl->SetLossIntervalToTurnOnFec(1100);
  EXPECT_EQ(session.FeedUntilSwitch(0.1f, BANDWIDTH_REACH_MAX), 5);
  EXPECT_EQ(session.Last().fecBudgetBps, 418605U);

  session.ctrl->SetLossIntervalToTurnOffFec(5000);
  session.ctrl->SetTargetLoss(0.02f);
  // A loss below the target counts as calm, and 21 feedbacks span the 5000 ms set above.
  EXPECT_EQ(session.FeedUntilSwitch(0.01f), 21);
}

/// Switches FEC as a subclass may, and keeps what it publishes.
struct SwitchedFecCtrl final : CDynamicFecCtrl, IFecConfigSink {
  // The object is its own sink. The body runs once targetRs is built, so a config may arrive from
  // here on.
  SwitchedFecCtrl() { SetFecConfigSink(this); }
  void OnFecConfigChange(const FecConfig& config, uint32_t /*nowMs*/) override {
    targetRs.push_back(config.targetR);
  }
  using CDynamicFecCtrl::TurnOffFec;
  using CDynamicFecCtrl::TurnOnFec;

  std::vector<int32_t> targetRs;
};

TEST(DynamicFecCtrl, PublishesOnlyTheSwitchesThatChangeSomething) {
  SwitchedFecCtrl ctrl;
  ctrl.TurnOffFec(0);
  ctrl.TurnOnFec(0);
  ctrl.TurnOnFec(0);
  ctrl.TurnOffFec(0);
  ctrl.TurnOffFec(0);
  // Switching off while off, or on while on, publishes nothing. With no feedback so far, going on
  // publishes a repair count of 0.
  EXPECT_EQ(ctrl.targetRs, (std::vector<int32_t>{0, kNoFec}));
}

TEST(DynamicFecCtrl, RepublishesOnAFallAtOnceAndOnARiseInItsOwnTime) {
  FecSession session(FecCtrlType::Dynamic);
  session.Feed(1, 0);
  session.bandwidth = 900000;
  session.Feed(1, 0);
  session.bandwidth = 2000000;
  // A rise waits until 10 seconds after the config published for the fall: 39 feedbacks make 9750
  // ms, and one more makes 10000.
  session.Feed(39, 0);
  EXPECT_EQ(session.Last().totalBudgetBps, 900000U);
  session.Feed(1, 0);
  EXPECT_EQ(session.Last().totalBudgetBps, 2000000U);
}

TEST(DynamicFecCtrl, PadsForAsLongAsAProbeLasts) {
  for (const auto mode : {DynamicFecMode::LossAndBurst, DynamicFecMode::Optimised}) {
    FecSession session(FecCtrlType::Dynamic);
    session.ctrl->SetDynamicFecMode(mode);
    EXPECT_EQ(session.FeedUntilSwitch(0, BANDWIDTH_PROBING), 1);
    session.bandwidth = 1200000;
    session.Feed(1, 0, BANDWIDTH_PROBING);
    EXPECT_EQ(session.Last().targetR, 1);
    EXPECT_EQ(session.Last().probeRateBps, 1200000U);
    EXPECT_EQ(session.Last().fecBudgetBps, 0U);
    // 0 means that FEC did not switch in 1200 feedbacks, though none of them had any loss. The
    // first feedback without the probe then ends the padding.
    EXPECT_EQ(session.FeedUntilSwitch(0, BANDWIDTH_PROBING), 0);
    EXPECT_EQ(session.FeedUntilSwitch(0), 1);
  }
}

TEST(DynamicFecCtrl, DoesNotAnswerTheLossOfADowngrade) {
  FecSession session(FecCtrlType::Dynamic);
  session.Feed(10, 0.1f);
  session.Feed(1, 0.1f, BANDWIDTH_DOWN);
  EXPECT_TRUE(session.ctrl->IsDowngrading());
  // The ten lossy feedbacks before the downgrade, one short of a switch, no longer count. Loss is
  // ignored for the next 39 feedbacks, and the 40th, 10 seconds after the downgrade, is the first
  // of a fresh eleven.
  EXPECT_EQ(session.FeedUntilSwitch(0.1f), 39 + 11);
}

TEST(DynamicFecCtrl, GivesUpAtTheLastStepOfADowngradeUnlessFecHelps) {
  const struct {
    int reportsBefore, reportsAfter;
    uint8_t lossAfterRec;
    bool onAtLastStep, onAfterwards;
  } cases[] = {{3, 0, 20, false, false}, {0, 3, 20, true, false}, {0, 3, 2, true, true}};
  // Repair that brings a loss of 25 down to 20 does not count as help, but down to 2 it does.
  // Reports that came before the last step decide there; without them FEC stays on, and the
  // feedback after the reports decides.
  for (const auto& c : cases) {
    FecSession session(FecCtrlType::Dynamic);
    session.FeedUntilSwitch(0.1f);
    session.Report(c.reportsBefore, 25, c.lossAfterRec);
    session.Feed(1, 0.1f, kLastStep);
    EXPECT_EQ(session.IsOn(), c.onAtLastStep) << &c - cases;
    session.Report(c.reportsAfter, 25, c.lossAfterRec);
    session.Feed(1, 0.1f);
    EXPECT_EQ(session.IsOn(), c.onAfterwards) << &c - cases;
  }
}

TEST(DynamicFecCtrl, ChoosesTheRepairCountByItsMode) {
  const struct {
    DynamicFecMode mode;
    uint8_t longestBurst;
    int32_t targetR, afterLossRises;
  } cases[] = {
      {DynamicFecMode::LossAndBurst, 12, 12, 17}, {DynamicFecMode::LossAndBurst, 5, 9, 17},
      {DynamicFecMode::Loss, 12, 9, 17},          {DynamicFecMode::TypicalBurst, 12, 3, 6},
      {DynamicFecMode::Optimised, 5, 5, 5},
  };
  for (const auto& c : cases) {
    FecSession session(FecCtrlType::Dynamic);
    session.ctrl->SetDynamicFecMode(c.mode);
    session.FeedUntilSwitch(0.1f);
    session.Feed(1, 0.1f);
    session.Report(7, 25, 0, 3);
    session.Report(1, 25, 0, c.longestBurst);
    // The 40 feedbacks cover the 10 seconds before a change is republished. A loss of 0.1 asks for
    // 9 repair packets on 25; LossAndBurst takes the larger of that and the longest burst, so 12
    // for a burst of 12 and 9 for a burst of 5. TypicalBurst goes by the burst of 3 that seven of
    // the eight reports give.
    session.Feed(40, 0.1f);
    EXPECT_EQ(session.Last().targetR, c.targetR) << &c - cases;
    session.Feed(1, 0.23f);
    EXPECT_EQ(session.Last().targetR, c.afterLossRises) << &c - cases;
  }
}

TEST(DynamicFecCtrl, StepsItsBudgetAsTheEncoderAsks) {
  const struct {
    FecEncoderState state;
    double factor;
  } steps[] = {
      {FecEncoderState::Ample, 1},    {FecEncoderState::Starved, 2},  {FecEncoderState::Tight, 2.2},
      {FecEncoderState::Steady, 2.2}, {FecEncoderState::Ample, 2},    {FecEncoderState::Starved, 4},
      {FecEncoderState::Starved, 8},  {FecEncoderState::Starved, 10},
  };
  FecSession session(FecCtrlType::Dynamic);
  // The largest ratio below is 0.36 * 10 = 3.6, and a lower maximum would hide the steps.
  session.ctrl->SetMaxFecToRtpRatio(5);
  session.FeedUntilSwitch(0.1f);
  session.Feed(1, 0.1f);
  for (const auto& s : steps) {
    session.ctrl->UpdateFecEncoderStats({.max_K = 25, .state = s.state});
    // Starved doubles the factor up to a limit of 10, so 8 becomes 10. Tight raises it by a tenth,
    // Ample takes a tenth back but stops at 1, and Steady leaves it alone.
    session.Feed(40, 0.1f);
    const double ratio = 0.36 * s.factor;
    EXPECT_NEAR(session.Last().fecBudgetBps, 1e6 * ratio / (ratio + 1), 1) << &s - steps;
  }
}

TEST(DynamicFecCtrl, KeepsAFixedBlockWhateverTheLoss) {
  FecSession session(FecCtrlType::Dynamic);
  for (const int32_t ignored : {0, -3}) session.ctrl->SetTargetR(ignored);
  EXPECT_TRUE(session.configs.empty());

  session.ctrl->SetMaxK(0);
  // A positive repair count makes the controller publish static configs. The block of 0 counts as
  // 1, so the ratio is 3 / 1 and FEC gets three quarters of the bandwidth, whatever loss follows.
  session.ctrl->SetTargetR(3);
  session.FeedUntilSwitch(0.01f, BANDWIDTH_REACH_MAX);
  session.Feed(100, 0.4f);
  EXPECT_EQ(session.Last(), (FecConfig{3, 1000000, 0, 750000, 3, 70, 1, FecConfigKind::Static}));
}

TEST(DynamicFecCtrl, OptimisesItsShareForTheTargetAndTheResidualLoss) {
  FecSession session(FecCtrlType::Dynamic);
  session.bandwidth = 4000000;
  session.ctrl->SetDynamicFecMode(DynamicFecMode::Optimised);
  session.ctrl->SetMaxFecToRtpRatio(4);
  session.ctrl->SetUpdateInterval(0);
  const auto share = [&] { return session.Last().fecBudgetBps / 4e6; };

  // 22 packets fit into the delay budget; the share is from the binomial distribution.
  session.Feed(50, 0.1f);
  EXPECT_NEAR(share(), 0.4396, 0.002);
  EXPECT_EQ(session.Last().optimised, 1);
  EXPECT_EQ(session.Last().networkLoss, 0.1f);
  EXPECT_EQ(session.Last().targetLoss, 0.0001f);

  // Each report with loss left after repair adds 100 kbit/s, here 4 * 100000 / 4000000 = 0.1. The
  // 80 reports without any take one such step back, or 0.025.
  session.Report(4, 25, 1);
  EXPECT_NEAR(share(), 0.4396 + 0.1, 0.002);
  session.Report(80, 25, 0);
  EXPECT_NEAR(share(), 0.4396 + 0.075, 0.002);
  // Thirty more steps run into the maximum ratio of 4.
  session.Report(30, 25, 1);
  EXPECT_NEAR(session.Last().fecToRtpRatio, 4, 1e-5);

  // The filter reaches 0 with the 40th calm feedback, and the eleventh calm second follows.
  EXPECT_EQ(session.FeedUntilSwitch(0), 44);
  EXPECT_EQ(session.Last().optimised, 0);
}

TEST(OptimisedFecShare, AddsTheResidualCorrectionInDoublePrecision) {
  OptimisedFecShare optimised;
  optimised.OnFecFeedback({100, 25, 1});  // One step of 100 kbit/s.

  // Below 384 kbit/s a 70 ms budget holds 2.1 packets, so only two-packet blocks count.
  const float repairCount = SolveRepairCountForTarget(2, 0.05f, 0.01f);
  const float smallShare = repairCount / (repairCount + 2);
  for (const uint32_t bandwidth : {202367U, 202500U, 250000U}) {
    const double sum = smallShare + std::min(100000.0 / bandwidth, 0.5);
    // The share is held between 0.1 and 4 / (4 + 1), the share that a ratio of 4 allows. Rounding
    // to float comes last, since the comparison is exact.
    const auto expected = static_cast<float>(std::min(std::max(0.1, sum), 4.0 / 5.0));
    EXPECT_EQ(optimised.Compute({bandwidth, 70, 0.05f, 0.01f, 4, false}), expected) << bandwidth;
  }
}

TEST(OptimisedFecShare, WeighsTheTwoBlocksInDoublePrecision) {
  // 80 ms at 50 packets a second hold 4 packets, and 70 ms at 100 a little more than 7.
  EXPECT_EQ(OptimisedFecShare::BlockSize(640000, 80), 4U);
  EXPECT_EQ(OptimisedFecShare::BlockSize(1280000, 70), 8U);
  EXPECT_EQ(OptimisedFecShare::BlockSize(10000000, 70), 50U);

  const OptimisedFecShare optimised;
  const float smallRepairCount = SolveRepairCountForTarget(2, 0.05f, 0.01f);
  const float smallSize = smallRepairCount + 2;
  const float smallShare = smallRepairCount / smallSize;
  const struct {
    uint32_t bandwidth, blockSize;
  } cases[] = {{1000000, 6}, {1100000, 7}, {1234567, 7}, {1500000, 9}, {2000000, 11}};
  for (const auto& c : cases) {
    // The weight is the size of the small block over the packets that fit into the delay budget:
    // 5.47 of them at 1000000, which round up to a block of 6. The large block includes its repair
    // packets, so their count is divided by the block size alone, while the small count comes on
    // top of two source packets.
    const double weight = smallSize / (70 * 0.001 * (c.bandwidth * 0.125 / 1600));
    const float largeShare =
        EstimateFractionalRepairCount(c.blockSize, 0.05f, 0.01f) / static_cast<float>(c.blockSize);
    const double share = (1 - weight) * largeShare + weight * smallShare;
    EXPECT_EQ(optimised.Compute({c.bandwidth, 70, 0.05f, 0.01f, 4, false}),
              static_cast<float>(std::max(0.1, share)))
        << c.bandwidth;
  }
}

TEST(DynamicFecCtrl, LeavesTheMediaAShareUnderAnUnlimitedRatio) {
  FecSession session(FecCtrlType::Dynamic);
  session.ctrl->SetDynamicFecMode(DynamicFecMode::Optimised);
  session.ctrl->SetMaxFecToRtpRatio(INFINITY);
  session.ctrl->SetUpdateInterval(0);
  session.bandwidth = 4000000;
  session.Feed(50, 0.3f);
  session.Report(25, 75, 1);  // Adds a half to a share of more than a half.
  // A ratio is share / (1 - share) and has no finite value at a share of 1, so the share must stop
  // just short of it.
  EXPECT_GT(session.Last().fecToRtpRatio, 1000);
  EXPECT_LT(session.Last().fecBudgetBps, 4000000U);
}

TEST(DynamicFecCtrl, AdvisesFecWhereRetransmissionIsTooSlow) {
  FecSession session(FecCtrlType::Dynamic);
  session.rttMs = 30;
  session.Feed(50, 0.1f);
  // The delay budget of 70 ms leaves retransmission too little time, while the 400 ms set next
  // leave enough.
  EXPECT_EQ(session.ctrl->GetResilienceMode(0, 0, 0.06f, 100, 0), ResilienceMode::Fec);
  session.ctrl->SetDelayBudget(400);
  EXPECT_EQ(session.ctrl->GetResilienceMode(0, 0, 0.06f, 100, 0), ResilienceMode::Rtx);
}

}  // namespace
}  // namespace kovi::test
