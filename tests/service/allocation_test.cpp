/*
 * Checks how a call's bandwidth is divided among its media services and what those services are
 * then told. The split, audio share and metrics tests feed plain values to small units and compare
 * exact results. The Allocator tests run the whole path: Add registers a fake service, which makes
 * the allocator divide its current rate at once, and Evaluate stores a new rate and divides again.
 * The assertions then read what the fakes remember. Rates are in bytes per second, while the
 * evaluator's trace line is in bits.
 */
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <zu/result.h>

#include "service/bandwidth_allocator.h"
#include "service/bandwidth_split.h"
#include "service/enough_metrics.h"
#include "support/default_options.h"
#include "support/fake_media_service.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

using test::FakeMediaService;

TEST(BandwidthSplit, ServesMinimumsThenNeedsThenSpreadsTheRest) {
  using enum SurplusRule;
  // Priority 0 stands for audio in these cases. Its need of 14000 is met early, but it gets no
  // part of the surplus.
  const BandwidthClaim audio{.priority = 0, .minBandwidth = 10000, .requiredBandwidth = 14000};
  const BandwidthClaim slides{
      .priority = 5, .minBandwidth = 20000, .requiredBandwidth = 90000, .wantsBoost = true};
  // The two values that matter for a boost sit just inside their limits here: priority 11 and a
  // boostBandwidth of 28801. The variants below step just outside.
  const BandwidthClaim video{
      .priority = 11, .minBandwidth = 5000, .requiredBandwidth = 25000, .boostBandwidth = 28801};
  // The claim comes in by value, so the original stays as it was and variants can be built on each
  // other. The member pointer is deduced, which lets one lambda set numbers as well as flags.
  const auto changed = [](BandwidthClaim claim, auto BandwidthClaim::*field, auto value) {
    claim.*field = value;
    return claim;
  };
  const auto sharing = changed(audio, &BandwidthClaim::share, 7000);
  const auto capped = changed(audio, &BandwidthClaim::sendRateCap, 6000);
  const auto sharingAndCapped = changed(sharing, &BandwidthClaim::sendRateCap, 6000);
  const auto cappedSlides = changed(slides, &BandwidthClaim::sendRateCap, 1000);
  const auto contentSlides = changed(slides, &BandwidthClaim::wantsBoost, false);
  // One byte less than video's 28801, and the same 63800 no longer gives a boost.
  const auto smallVideo = changed(video, &BandwidthClaim::boostBandwidth, 28800);
  const auto earlyVideo = changed(video, &BandwidthClaim::priority, 10);

  // By need, minimums go first in claim order, then needs, then the rest. At 100000 the minimums
  // take 35000, audio's need 4000 more, and slides get the last 61000, which makes 81000. At
  // 139001 the needs add up to 129000, and the 10001 left is halved between slides and video, with
  // the odd byte dropped. A boost holds audio at its minimum and meets video's need first: 63800 -
  // 10000 - 25000 leaves slides 28800. One byte less falls back to the split by need.
  const struct {
    const char* name;
    uint32_t bandwidth;
    SurplusRule rule;
    std::vector<BandwidthClaim> claims;
    std::vector<uint32_t> allocated;
    bool isInsufficient = false, isBoosted = false;
  } cases[] = {
      {"short", 25000, ByNeed, {audio, slides, video}, {10000, 15000, 0}, true},
      {"just the minimums", 35000, ByNeed, {audio, slides, video}, {10000, 20000, 5000}},
      {"needs by priority", 100000, ByNeed, {audio, slides, video}, {14000, 81000, 5000}},
      {"surplus", 139001, ByNeed, {audio, slides, video}, {14000, 95000, 30000}},
      {"boost", 63800, BoostOrNeed, {audio, slides, video}, {10000, 28800, 25000}, false, true},
      {"boost skips the third",
       135000,
       BoostOrNeed,
       {audio, slides, video},
       {10000, 95000, 30000},
       false,
       true},
      {"too little to boost", 63799, BoostOrNeed, {audio, slides, video}, {14000, 44799, 5000}},
      {"no wish", 63800, BoostOrNeed, {audio, contentSlides, video}, {14000, 44800, 5000}},
      {"no use", 63800, BoostOrNeed, {audio, slides, smallVideo}, {14000, 44800, 5000}},
      {"too early", 63800, BoostOrNeed, {audio, slides, earlyVideo}, {14000, 44800, 5000}},
      {"even", 100000, Even, {audio, slides, video}, {10000, 52500, 37500}},
      {"even, audio alone", 100000, Even, {audio}, {10000}},
      {"audio alone", 100000, ByNeed, {audio, audio, sharing}, {14000, 79000, 7000}},
      {"a share is all it gets", 100000, ByNeed, {sharing}, {7000}},
      {"only audio is capped", 50000, ByNeed, {capped, cappedSlides}, {6000, 44000}},
      {"a share is charged at the cap", 50000, ByNeed, {sharingAndCapped, slides}, {7000, 44000}},
      {"nobody", 50000, BoostOrNeed, {}, {}},
  };
  // In the case charged at the cap the results add up to 51000 out of 50000: audio is given its
  // share of 7000, but only the cap of 6000 is taken from the budget. A cap on slides has no
  // effect, as their priority is not 0.
  for (const auto& c : cases) {
    // SplitBandwidth writes its results into the claims, so it works on a copy of the constant
    // table.
    std::vector<BandwidthClaim> claims = c.claims;
    const SplitOutcome outcome = SplitBandwidth(c.bandwidth, c.rule, claims);
    std::vector<uint32_t> allocated;
    for (const BandwidthClaim& claim : claims) allocated.push_back(claim.allocated);
    EXPECT_EQ(allocated, c.allocated) << c.name;
    EXPECT_EQ(outcome.isInsufficient, c.isInsufficient) << c.name;
    EXPECT_EQ(outcome.isBoosted, c.isBoosted) << c.name;
  }
}

TEST(BandwidthSplit, OffersAudioAWeightedShareWithinItsRange) {
  // The default range ends at 7500, and a smaller nonzero boostBandwidth lowers that end, to 6000
  // or 2000 here. The last two cases guard the arithmetic: two weights of 0x8000 add up to
  // 0x10000, more than 16 bits hold, and 0x80000000 times 2 would wrap to 0 in 32 bits.
  const struct {
    uint32_t bandwidth, boostBandwidth;
    AdaptiveAudioBandwidthConfig config;
    uint32_t share;
  } cases[] = {
      {45000, 9000, {}, 5000},
      {9000, 9000, {}, 3250},
      {900000, 9000, {}, 7500},
      {900000, 6000, {}, 6000},
      {9000, 2000, {}, 2000},
      {45000, 0, {.fixedMode = 1}, 10625},
      {45000, 9000, {.weightPriorityZero = 0, .weightOther = 0x8000}, 0},
      {0x80000000, 9000, {.weightPriorityZero = 2}, 7500},
  };
  for (const auto& c : cases) {
    // One claim at priority 0 stands against two others, so weightOther counts twice.
    const BandwidthClaim claims[] = {
        {.boostBandwidth = c.boostBandwidth}, {.priority = 1}, {.priority = 2}};
    // The cases have no names, so the pointer difference prints the index of the one that failed.
    EXPECT_EQ(ProposeAudioShare(c.bandwidth, c.config, claims), c.share) << &c - cases;
  }
}

TEST(EnoughMetrics, CountsOnlyTimeThatPassesWhileServicesAreActive) {
  // The second start makes the millisecond clock wrap to 0 after 501 ms, in the middle of the
  // first interval.
  for (const uint32_t startMs : {1000U, UINT32_MAX - 500}) {
    CBandwidthEnoughMetrics metrics;
    const auto allocate = [&](uint32_t ms, bool hasServices, bool isEnough) {
      metrics.OnFeedback(startMs + ms);
      metrics.OnAllocation(hasServices, isEnough);
    };
    float ratio = -1;
    // An allocation before any feedback has no time to start from, so there is no ratio yet and
    // the output keeps its -1.
    metrics.OnAllocation(true, true);
    EXPECT_FALSE(metrics.GetEnoughRatio(startMs, ratio));
    EXPECT_EQ(ratio, -1);

    // An interval counts under the state set at its beginning. 0 to 1000 is enough, 1000 to 2000
    // is not, 2000 to 9000 has no services and is left out, and 9000 to 11000 is not enough: 1000
    // of 4000 ms gives 0.25. The calls at 999 and 998 go back in time and must add nothing, or the
    // ratio would not be exact.
    allocate(0, true, true);
    allocate(1000, true, false);
    allocate(999, true, true);
    allocate(998, true, false);
    allocate(2000, false, false);
    allocate(9000, true, false);
    EXPECT_TRUE(metrics.GetEnoughRatio(startMs + 11000, ratio));
    EXPECT_EQ(ratio, 0.25f);
  }
}

class ServiceWrapper : public testing::Test {
 protected:
  // The flag and the service come before the wrapper, whose initializer uses them: members are
  // built in the order of declaration and destroyed in reverse.
  bool m_isReleased = false;
  FakeMediaService m_service;
  CServiceWrapper m_wrapper{{1, &m_service, &m_service}, m_isReleased};
  std::optional<MonitorResult> m_result;
};

TEST_F(ServiceWrapper, CapsAtTheNextThousandOnceASecond) {
  // One packet in a window of 100 ms is ten times its length a second.
  const struct {
    // A rate that is already a whole thousand still moves up: 500 bytes make 5000 a second and a
    // cap of 6000. At 1999, 999 ms after the change at 1000, the 9000 bytes leave the cap alone. A
    // failed packet counts as nothing sent, which gives 1000, and a rate too large for 32 bits
    // stops at the maximum.
    uint32_t nowMs, length;
    bool failed;
    uint32_t cap;
  } steps[] = {{0, 500, false, 6000},    {500, 99, false, 1000},
               {1000, 599, false, 6000}, {1999, 9000, false, 6000},
               {3000, 9000, true, 1000}, {4000, UINT32_MAX, false, UINT32_MAX}};
  EXPECT_EQ(m_wrapper.GetSendRateCap(), 0U);
  for (const auto& step : steps) {
    m_wrapper.FeedbackDataSent(step.nowMs, step.failed, step.length);
    EXPECT_EQ(m_wrapper.GetSendRateCap(), step.cap) << step.nowMs;
  }
}

TEST_F(ServiceWrapper, CompletesTheRecordWithASaneLoss) {
  NetworkMetric metric;
  // Feedback is refused until the wrapper is initialised.
  EXPECT_EQ(m_wrapper.FeedbackNetworkMetrics(0, metric, m_result), -1);

  m_wrapper.Initialize(true, true, false);
  m_wrapper.FeedbackDataSent(5000, false, 100);
  const struct {
    // The receive rate is filled in from the send rate and the loss: 1000 * (1 - 0.25) = 750. NaN
    // and negative ratios are held at 0 and larger ones at 1. With nothing received there is no
    // result, so the call must also clear the one left from the case before.
    float loss, heldLoss;
    uint32_t recvRate;
  } cases[] = {{0.25f, 0.25f, 750}, {NAN, 0, 1000}, {-3, 0, 1000}, {7, 1, 0}};
  for (const auto& c : cases) {
    // The call completes the record in place, so each case starts from a new one with the rates at
    // 0.
    metric = {.lossRatio = c.loss};
    EXPECT_EQ(m_wrapper.FeedbackNetworkMetrics(5000, metric, m_result), 0);
    EXPECT_EQ(metric.sendRate, 1000U);
    EXPECT_EQ(metric.pktRate, 10U);
    EXPECT_EQ(metric.recvRate, c.recvRate);
    EXPECT_EQ(metric.lossRatio, c.heldLoss);
    EXPECT_EQ(m_service.lastQuestion.lossRatio, c.heldLoss);
    EXPECT_EQ(m_result.has_value(), c.recvRate != 0);
  }
}

TEST(BandwidthAllocate, HasTheUsualStartBeforeItIsConfigured) {
  const CBandwidthAllocate allocator;
  EXPECT_EQ(allocator.GetCallBandwidth().reached, 320'000U);
  EXPECT_EQ(allocator.GetCallBandwidth().requested, 0U);
}

class Allocator : public testing::Test {
 protected:
  static constexpr uint32_t kStart = 100'000;

  Allocator() {
    m_allocator.SetBandwidthEvaluator(&m_evaluator);
    Configure();
  }

  void Configure(bool isEstimatorDriven = false) {
    m_allocator.Configure({.initBandwidth = kStart,
                           .maxBandwidth = 6'029'312,
                           .isEstimatorDriven = isEstimatorDriven,
                           .suggestInitBandwidth = {}});
  }

  // The references it returns stay valid while more services are added, because a deque does not
  // move its elements at the back. Ids start at 1 and do not repeat, as nothing is taken out of
  // m_services.
  FakeMediaService& Add(uint8_t priority, const FakeMediaService::Demand& demand) {
    FakeMediaService& service = m_services.emplace_back(demand);
    service.id = static_cast<uint32_t>(m_services.size());
    auto wrapper = std::make_shared<CServiceWrapper>(
        ServiceRegistration{service.id, &service, &service, priority}, m_isReleased);
    wrapper->Refresh();
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(m_allocator.RegisterService(wrapper, service.id), 0);
    return service;
  }

  // Follows the order of a real evaluation: store the figure, reconfigure the evaluator if storing
  // it reports a rollback, and only then divide.
  void Evaluate(BandwidthState state, uint32_t bandwidth) {
    const bool rollback = m_allocator.StoreEvaluation({state, bandwidth, {}}, false);
    if (rollback) m_allocator.TryToConfigEvaluator(false, true);
    m_allocator.Allocate(state);
  }

  uint32_t Rate() const { return m_allocator.GetCallBandwidth().reached; }

  // Being first, the guard resets the options before the evaluator and the allocator are built,
  // and again after they are gone. The services likewise outlive the allocator, whose wrappers
  // hold plain pointers to them.
  const test::DefaultOptionsGuard m_options;
  const bool m_isReleased = false;
  std::deque<FakeMediaService> m_services;
  CBandwidthEvaluatorProxy m_evaluator{true, kStart, AdjustmentPolicy::ShiftDowngrade};
  CBandwidthAllocate m_allocator;
};

TEST_F(Allocator, KeepsServicesInTheOrderOfPriorityAndThenOfResumption) {
  // With a mediaRtp of 1 the rate stays at kStart. The default, equal to required, would lift it
  // to the demand, as the next test shows.
  const auto& first = Add(5, {.min = 70000, .required = 70000, .mediaRtp = 1});
  const auto& second = Add(5, {.min = 70000, .required = 70000, .mediaRtp = 1});
  const auto& urgent = Add(1, {.min = 10000, .required = 10000, .mediaRtp = 1});
  EXPECT_EQ(urgent.lastAllocation.allocated, 10000U);
  EXPECT_EQ(first.lastAllocation.allocated, 70000U);
  EXPECT_EQ(second.lastAllocation.allocated, 20000U);
  // The flag describes the split as a whole: the urgent service has its full 10000 and is still
  // told that the call is short.
  EXPECT_TRUE(urgent.lastAllocation.isInsufficient);
  EXPECT_TRUE(m_allocator.GetService(second.id)->GetRequiredFlag());

  // Resuming puts a service behind the others of its priority, so the two at priority 5 swap their
  // 70000 and 20000.
  m_allocator.Pause(first.id);
  m_allocator.Resume(first.id);
  EXPECT_EQ(first.lastAllocation.allocated, 20000U);
  EXPECT_TRUE(m_allocator.GetService(first.id)->GetRequiredFlag());
  EXPECT_FALSE(m_allocator.GetService(second.id)->GetRequiredFlag());

  EXPECT_EQ(m_allocator.Resume(first.id), ZU_ERROR_FAILURE);
  EXPECT_EQ(m_allocator.RegisterService(m_allocator.GetService(first.id), first.id),
            ZU_ERROR_FAILURE);
  EXPECT_EQ(m_allocator.RegisterService(nullptr, 9), ZU_ERROR_FAILURE);
}

TEST_F(Allocator, JumpsToTheDemandUntilADowngradeAndAgainAfterARollback) {
  Add(0, {.min = 1000, .required = 150'000});
  EXPECT_EQ(Rate(), 150'000U);
  Evaluate(BANDWIDTH_DOWN, 90'000);  // With audio alone it does not count.
  Add(3, {.min = 1000, .required = 50'000});
  EXPECT_EQ(Rate(), 200'000U);

  Evaluate(BANDWIDTH_DOWN, 90'000);
  // Since the downgrade, a new service no longer lifts the rate, although the demand is now
  // 250'000.
  const auto& late = Add(4, {.min = 1000, .required = 50'000});
  EXPECT_EQ(Rate(), 90'000U);
  m_allocator.Pause(late.id);
  Evaluate(BANDWIDTH_ROLLBACK, 95'000);
  EXPECT_EQ(Rate(), 500'000U);
  // A second rollback with no downgrade in between simply takes the reported figure.
  Evaluate(BANDWIDTH_ROLLBACK, 95'000);
  EXPECT_EQ(Rate(), 95'000U);

  // With an initial bandwidth set as an option, resuming the third service leaves the rate where
  // it is.
  test::SetOption(QOS_OPT_INIT_BANDWIDTH, uint32_t{50'000});
  m_allocator.Resume(late.id);
  EXPECT_EQ(Rate(), 95'000U);
}

TEST_F(Allocator, GivesTheEvaluatorTheSumOfSensibleMinimums) {
  const test::TraceCapture trace(ZU_TRACE_INFO);
  Add(0, {.min = 4000, .required = 5000, .minMedia = 2500});
  const auto& video = Add(1, {.min = 6000, .required = 7000});
  // The trace counts bits: (4000 + 6000) * 8 = 80000 for the minimums, (5000 + 7000) * 8 = 96000
  // for the needs, and 100'000 * 8 for the current rate.
  EXPECT_TRUE(
      trace.Has("minBW = 80000  Cfg.minBW= 80000, maxBW = 96000  Cfg.maxBW= 48234496, curBW = "
                "800000  Cfg.initBW= 0"));

  // A minimum above the need makes no sense, so this service adds neither its 9000 nor its 1 to
  // the 12000 of the others.
  const auto& confused = Add(2, {.min = 9000, .required = 1});
  EXPECT_EQ(m_allocator.GetCallBandwidth().requested, 12000U);
  m_allocator.UnregisterService(confused.id);

  m_allocator.EnableTopPriorityMinimum(true);
  m_allocator.Pause(video.id);
  // Now the minimum comes from minMedia of the top service, 2500 * 8, and not from its min of
  // 4000.
  EXPECT_TRUE(trace.Has("Cfg.minBW= 20000,"));

  // The sum with audio's 5000 would overflow, so it stays at the largest value.
  Add(3, {.min = 1, .required = UINT32_MAX});
  EXPECT_EQ(m_allocator.GetCallBandwidth().requested, UINT32_MAX);
}

TEST_F(Allocator, CallsTheBandwidthEnoughOnlyAtTheStartAndTheEnginesGoal) {
  const auto& audio = Add(0, {.min = 1000, .required = 5000});
  EXPECT_EQ(audio.lastAllocation.reason, BANDWIDTH_REALLOC | BANDWIDTH_REACH_MAX);
  const auto isEnoughAt = [&](uint32_t bandwidth) {
    Evaluate(BANDWIDTH_HOLD, bandwidth);
    return audio.isEnough;
  };
  // Audio alone is measured against its own need. Once a second service joins, the mark is the
  // starting bandwidth.
  EXPECT_FALSE(isEnoughAt(4999));
  EXPECT_TRUE(isEnoughAt(5000));

  Add(1, {.min = 1000, .required = 5000});
  EXPECT_FALSE(isEnoughAt(kStart - 1));
  EXPECT_TRUE(isEnoughAt(kStart));

  // A maximum alone does not move the mark. Once an initial bandwidth is set as well, the mark
  // becomes that maximum of 200'000.
  test::SetOption(QOS_OPT_MAX_BANDWIDTH, uint32_t{200'000});
  EXPECT_TRUE(isEnoughAt(199'999));
  test::SetOption(QOS_OPT_INIT_BANDWIDTH, kStart);
  EXPECT_FALSE(isEnoughAt(199'999));
  EXPECT_TRUE(isEnoughAt(200'000));

  Configure(/*isEstimatorDriven=*/true);
  // The maximum set as an option also limits a call driven by the estimator: of the 900'000
  // reported, 200'000 is passed on.
  Evaluate(BANDWIDTH_HOLD, 900'000);
  EXPECT_EQ(audio.lastAllocation.total, 200'000U);
}

}  // namespace
}  // namespace lumo
