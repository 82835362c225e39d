/*
 * Checks how much bandwidth the retransmission controller grants for a given loss, in single calls
 * and in sequences where earlier peaks and downgrades still count. Loss becomes an overhead, which
 * is then limited by the configured ratio, the media sent and the bandwidth at hand. Rows of a
 * steps table share one controller and have to stay in order.
 */
#include <gtest/gtest.h>

#include "kovi/resilience/rtx_ctrl_interface.h"

namespace rtx {
namespace {

using namespace lumo;

constexpr uint32_t kBandwidth = 1000000;
constexpr kovi::SenderReport kSent = {.mediaBitrate = 500000};

// The default ratio of 1 allows as much repair as media, which is half the bandwidth.
std::unique_ptr<IKoviRtxCtrl> Enabled(float maxRatio = 1) {
  auto ctrl = CreateKoviRtxCtrl(maxRatio);
  ctrl->EnableRtx(true);
  return ctrl;
}

/// With time for every round, the overhead is just under the loss.
uint32_t RateAt(IKoviRtxCtrl& ctrl, float loss, uint32_t used = 0) {
  return ctrl.GetRtxRate(kBandwidth, used, loss, 0.00005f, 10, 0.02f);
}

TEST(RtxCtrl, GrantsNothingUntilEnabled) {
  const auto ctrl = CreateKoviRtxCtrl(1);
  EXPECT_EQ(RateAt(*ctrl, 0.1f), 0U);
  EXPECT_EQ(ctrl->UpdateAndGetRtxRateBudget(kSent, {0, 0, 0.1f, kBandwidth}, 0), 0U);
}

TEST(RtxCtrl, IgnoresAFallOfOnePercent) {
  // Rates move in steps of 1 %. After 10 % for 0.095, the 9 % that 0.085 needs is a fall of one
  // point and ignored; 0.075 is two points down and gives 8 %, and the rise to 9 % is followed at
  // once.
  const struct {
    float loss;
    uint32_t rate;
  } steps[] = {{0, 10000},      {0.095f, 100000}, {0.085f, 100000},
               {0.075f, 80000}, {0.085f, 90000},  {0, 10000}};
  const auto ctrl = Enabled();
  for (const auto& s : steps) EXPECT_EQ(RateAt(*ctrl, s.loss), s.rate) << &s - steps;

  const auto frugal = Enabled();
  frugal->SetMinRtxOverheadPercent(0);
  EXPECT_EQ(RateAt(*frugal, 0), 0U);
}

TEST(RtxCtrl, KeepsWithinTheRatioAndTheUnusedBandwidth) {
  const auto ctrl = Enabled(0.25f);
  // A ratio of 0.25 to the media is 0.25 / 1.25 of the whole, or 200000.
  EXPECT_EQ(RateAt(*ctrl, 1), 200000U);
  EXPECT_EQ(RateAt(*ctrl, 1, 990000), 10000U);
  // Use beyond the bandwidth has to give 0, where a bare unsigned subtraction would wrap to a huge
  // rate.
  EXPECT_EQ(RateAt(*ctrl, 1, kBandwidth + 1), 0U);
}

TEST(RtxCtrl, BudgetsTheLeastOfItsLimits) {
  // A loss of 0.1 asks for 11 % of the media, and 0.6 is held to the ratio of 0.5. With 300000 in
  // all, the limit is 300000 * 0.5 / 1.5 = 100000. In the last row 4000000000 * 11 would not fit
  // into 32 bits.
  const struct {
    kovi::SenderReport sent;
    uint32_t bandwidth;
    float loss;
    uint32_t budget;
  } cases[] = {
      {{500000, 7, 0}, kBandwidth, 0.1f, 55000},
      {{500000, 7, 9000}, kBandwidth, 0.1f, 9000},
      {{500000}, kBandwidth, 0.6f, 250000},
      {{500000}, 300000, 0.6f, 100000},
      {{0}, kBandwidth, 0.1f, 0},
      {{4000000000}, UINT32_MAX, 0.1f, 440000000},
  };
  const auto ctrl = Enabled(0.5f);
  for (const auto& c : cases) {
    EXPECT_EQ(ctrl->GetRtxRateBudget(c.sent, c.bandwidth, c.loss, 0), c.budget) << &c - cases;
  }
}

struct Step {
  uint32_t nowMs;
  float loss;
  uint32_t bandwidth;
  BandwidthState state;
  bool reset;
  uint32_t rate;
};

TEST(RtxCtrl, HoldsThePeakRateAndFreezesItWhileProbingOrObserving) {
  // Probing keeps 10000 although the loss is back at 0.1, and a bandwidth of 8000 then cuts the
  // frozen rate to 4000.
  const Step steps[] = {
      {20000, 0.1f, kBandwidth, 0, false, 55000},
      {25001, 0.01f, kBandwidth, 0, true, 55000},
      {30002, 0.01f, kBandwidth, 0, false, 10000},
      {31000, 0.1f, kBandwidth, 0, false, 55000},
      {40003, 0.01f, kBandwidth, 0, false, 10000},
      {41000, 0.1f, kBandwidth, BANDWIDTH_PROBING, false, 10000},
      {42000, 0.1f, 8000, BANDWIDTH_DOWN | ROLLBACK_TRIGGER, false, 4000},
      {43000, 0.1f, kBandwidth, 0, true, 0},
      {44000, 0, kBandwidth, BANDWIDTH_UP, true, 0},
  };
  const auto ctrl = Enabled();
  for (const Step& s : steps) {
    EXPECT_EQ(
        ctrl->UpdateRtxRate(kSent, {0, 0, s.loss, s.bandwidth, s.state}, s.reset, s.nowMs, false),
        s.rate)
        << s.nowMs;
  }
}

TEST(RtxCtrl, FollowsTheWorstOfTheLastTenLossSamples) {
  const auto ctrl = Enabled();
  ctrl->OnLossFeedback({.lossRatio = 0.7f}, 1000);
  for (int i = 0; i < 9; ++i) ctrl->OnLossFeedback({.lossRatio = 0.1f}, 1000);
  // The 0.7 is the oldest of ten samples and still decides. The next sample pushes it out, and 0.1
  // gives 0.11 until the samples are more than 5000 ms old.
  EXPECT_EQ(ctrl->GetRtxRedundancy(1000), 1);
  ctrl->OnLossFeedback({.lossRatio = 0}, 1000);
  EXPECT_FLOAT_EQ(ctrl->GetRtxRedundancy(6000), 0.11f);
  EXPECT_EQ(ctrl->GetRtxRedundancy(6001), 0);

  // The feedback at 2000 reports no loss, so its 55000 comes from the stored samples.
  const Step steps[] = {
      {2000, 0, kBandwidth, 0, true, 55000},
      {2250, 0.1f, 8000, BANDWIDTH_DOWN, false, 4000},
      {2500, 0, kBandwidth, 0, false, 4000},
      {2750, 0, kBandwidth, 0, true, 0},
  };
  for (const Step& s : steps) {
    const kovi::AdaptationFeedback feedback = {0, 0, s.loss, s.bandwidth, s.state};
    EXPECT_EQ(ctrl->UpdateRtxRateFromLossSamples(kSent, feedback, s.reset, s.nowMs), s.rate)
        << s.nowMs;
  }

  ctrl->OnLossFeedback({.lossRatio = 0.01f}, 6001);
  EXPECT_FLOAT_EQ(ctrl->GetRtxRedundancy(6001), 0.02f);
}

}  // namespace
}  // namespace rtx
