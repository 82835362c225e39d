// The session-based road, from a feedback record to the listeners.

#include <cmath>
#include <string>

#include <gmock/gmock.h>

#include <lumo/lumo.h>
#include <ozu/config_store.h>
#include <ozu/network_status.h>
#include <zu/timer.h>

#include "support/freshapi_call.h"
#include "support/network_store.h"
#include "support/trace_capture.h"

namespace lumo::test {
namespace {

using ozuStore::OzuConfigGroup;
using Toggle = ozuStore::OzuFeatureToggleID;
using testing::AllOf;
using testing::Ge;
using testing::Gt;
using testing::HasSubstr;
using testing::Lt;

// Toggles and stores are kept per call, so a test must give this same id to the controller, the
// toggle and the store.
constexpr uint32_t kCallId = 7;

using FreshApiFeedback = FreshApiCall;

TEST_F(FreshApiFeedback, ServesAudioThenSlidesThenVideoAsTheLinkShrinks) {
  StartAll();
  Run(5);
  EXPECT_EQ(Media(audio), 8'000U);
  EXPECT_EQ(Media(slides), 100'000U);
  EXPECT_NEAR(Media(video), 200'000, 2'000);

  // Audio and slides take 108,000 of the 200,000, which leaves about 92,000 for the video. The
  // bounds are wide because the estimate moves around the capacity.
  Run(20, {.capacity = 200'000});
  EXPECT_EQ(Media(audio), 8'000U);
  EXPECT_EQ(Media(slides), 100'000U);
  EXPECT_THAT(Media(video), AllOf(Gt(40'000U), Lt(110'000U)));

  // Now the video is down to 10,000 and the slides begin to give way: 70,000 less 8,000 and 10,000
  // leaves them at most about 52,000.
  Run(20, {.capacity = 70'000});
  EXPECT_EQ(Media(audio), 8'000U);
  EXPECT_THAT(Media(slides), AllOf(Gt(25'000U), Lt(60'000U)));
  EXPECT_EQ(Media(video), 10'000U);

  // The same sum leaves the slides about 14,000 of 32,000, while audio still has its full 8,000.
  Run(20, {.capacity = 32'000});
  EXPECT_EQ(Media(audio), 8'000U);
  EXPECT_THAT(Media(slides), AllOf(Ge(10'000U), Lt(18'000U)));
  EXPECT_EQ(Media(video), 10'000U);
}

TEST_F(FreshApiFeedback, FecComesOnUnderLossAndGoesOffAfterIt) {
  Initialize();
  ASSERT_EQ(Register(video, SessionType::VideoMain, FecPolicy::Dynamic(0.5f)), 0);
  // A reference, not a copy, so that each check below sees the newest event.
  const FakeMediaService::Event& heard = video.lastEvent;
  Run(5);
  EXPECT_EQ(heard.event.fec_enable, 0);

  Run(10, {.randomLoss = 0.04f});
  EXPECT_EQ(heard.event.fec_enable, 1);
  // The budget must exceed the 4 % that is lost and stay within the ratio of 0.5 given at
  // registration; the 2 is slack for rounding. With 200,000 of media that is 8,000 to 100,002.
  EXPECT_THAT(heard.event.fec_bandwidth,
              AllOf(Gt(heard.event.media_bandwidth / 25), Lt(heard.event.media_bandwidth / 2 + 2)));
  EXPECT_EQ(heard.fecConfig.valid, 1);
  EXPECT_EQ(heard.fecConfig.value.kind, kovi::FecConfigKind::Dynamic);
  EXPECT_EQ(heard.fecConfig.value.fecBudgetBps, heard.event.fec_bandwidth);
  EXPECT_GE(heard.fecConfig.value.targetR, 1);

  // A negative ratio is refused. The 0.05 is taken while the call runs and becomes the new
  // ceiling: a twentieth of the media bandwidth, or 10,000 of 200,000.
  EXPECT_EQ(controller->SetMaxFecToRtpRatio(video.id, -1), -1);
  EXPECT_EQ(controller->SetMaxFecToRtpRatio(video.id, 0.05f), 0);
  Run(5, {.randomLoss = 0.04f});
  EXPECT_NEAR(heard.event.fec_bandwidth, heard.event.media_bandwidth / 20, 10);

  Run(60);
  EXPECT_EQ(heard.event.fec_enable, 0);
  EXPECT_EQ(heard.fecConfig.value.targetR, kovi::kNoFec);
  EXPECT_EQ(Media(video), 200'000U);
}

TEST_F(FreshApiFeedback, BudgetsRetransmissionByTheLossUntilItIsSwitchedOff) {
  Initialize();
  ASSERT_EQ(Register(video, SessionType::VideoMain, {}, {kovi::RtxMode::Repair, 0.5f}), 0);
  ASSERT_EQ(controller->SetMaxResilienceDelay(video.id, 250), 0);
  const FakeMediaService::Event& heard = video.lastEvent;
  Run(5);
  // Without loss the budget stays below 2 % of the media bandwidth, but it need not be 0.
  EXPECT_LT(heard.event.rtx_bandwidth, heard.event.media_bandwidth / 50);

  Run(10, {.randomLoss = 0.04f});
  EXPECT_EQ(heard.event.rtx_enable, 1);
  EXPECT_THAT(heard.event.rtx_bandwidth,
              AllOf(Gt(heard.event.media_bandwidth / 30), Lt(heard.event.media_bandwidth / 2 + 2)));
  EXPECT_EQ(heard.rtxConfig.valid, 1);
  EXPECT_EQ(heard.rtxConfig.value.rtxMode, kovi::RtxMode::Repair);
  // The delay is set in milliseconds and reported in seconds, so 250 becomes 0.25.
  EXPECT_EQ(heard.rtxConfig.value.maxResilienceDelaySec, 0.25f);
  EXPECT_EQ(heard.rtxConfig.value.rtxBandwidth, heard.event.rtx_bandwidth);

  // No record is fed after this, so the call itself has to deliver the event that the next two
  // lines read.
  controller->EnableKoviFreshAPIRTX(video.id, false);
  EXPECT_EQ(heard.event.rtx_bandwidth, 0U);
  EXPECT_EQ(heard.rtxConfig.value.kind, kovi::RtxConfigKind::None);
}

TEST_F(FreshApiFeedback, RecommendsDeepRedundancyOnceAskedToWatchForIt) {
  Initialize();
  Register(audio, SessionType::AudioMain, FecPolicy::Dynamic(1));
  // Even a loss of 0.4 recommends nothing as long as no configuration has been set.
  Run(2, {.randomLoss = 0.4f});
  EXPECT_EQ(audio.lastEvent.event.dRed_recommended, 0);

  const kovi::LossBurstConfig config{.enabled = 1};
  controller->SetDredConfig(audio.id, &config);
  Run(10, {.randomLoss = 0.4f});
  EXPECT_EQ(audio.lastEvent.event.dRed_recommended, 1);
}

// The first case meets the three conditions, and the others vary them at the limits. Both limits
// are exclusive: 28,800 is too little for the video's boost as well as for the bandwidth, and
// 28,801 is enough.
TEST_F(FreshApiFeedback, SharesOnlyBetweenBoostedSlidesAndVideoAbove180pOnEnoughBandwidth) {
  const struct {
    uint32_t bandwidth;
    bool slidesWantBoost;
    uint32_t videoBoost;
    bool shares;
  } cases[] = {{80'000, true, 28'801, true},
               {80'000, true, 28'800, false},
               {80'000, false, 28'801, false},
               {28'801, true, 28'801, true},
               {28'800, true, 28'801, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    SetOption(QOS_OPT_MAX_BANDWIDTH, c.bandwidth);
    slides.demand.wantsBoost = c.slidesWantBoost;
    video.demand.boost = c.videoBoost;
    // The fake service outlives each controller, so a true left over from an earlier case could
    // pass for this one's answer.
    video.isBoosted = false;
    Create();
    StartAll();
    EXPECT_EQ(Media(video) > video.demand.min, c.shares);
    // Sharing lets slides and video count the same bandwidth twice, so together they exceed the
    // 80,000. In the case of 28,801 they share too, but their sum stays within the bandwidth.
    EXPECT_EQ(Media(slides) + Media(video) > c.bandwidth, c.shares && c.bandwidth == 80'000);
    EXPECT_EQ(video.isBoosted, c.shares);
    EXPECT_FALSE(audio.isBoosted);
  }
}

TEST_F(FreshApiFeedback, SharingEndsWithTheSlides) {
  SetOption(QOS_OPT_MAX_BANDWIDTH, uint32_t{80'000});
  slides.demand.wantsBoost = true;
  video.demand.boost = 200'000;
  StartAll();
  ASSERT_TRUE(video.isBoosted);

  controller->PauseService(slides.id);
  EXPECT_FALSE(video.isBoosted);
  // Without the slides the video gets what audio leaves: 80,000 less 8,000.
  EXPECT_EQ(Media(video), 72'000U);

  controller->ResumeService(slides.id);
  EXPECT_TRUE(video.isBoosted);
  // The video shares again, but 10,000 of the 72,000 is now held back from it.
  EXPECT_EQ(Media(video), 62'000U);
}

// Rates go from bytes to bits, and delays from tenths of a millisecond to milliseconds. A queue
// delay is first held to 65,535, so 66,000 gives 6,553 and not 6,600. The rate 0x20000001 times 8
// would wrap to 8; it is held to 4,294,967,288, the largest multiple of 8 in 32 bits. Loss is held
// to 0..1, with NaN as 0, and the evaluator sees at most 255/256.
TEST_F(FreshApiFeedback, HoldsAnExtremeRecordToWhatAReportCanSay) {
  const struct {
    NetworkMetric metric;
    // The comma that ends each text is needed: without it "lossRatio = 0" would also match 0.5.
    const char* evaluated;
    // What the service is asked with. It keeps a full 1 where the evaluator's figure stops at
    // 0.996094.
    float lossRatio;
  } cases[] = {
      {{.recvRate = 1000, .qdelay = 250, .lossRatio = 0.5f, .rtt = 1234},
       "receiveRate = 8000, qdelay = 25, rtt = 123, lossRatio = 0.5,",
       0.5f},
      {{.recvRate = 1000, .qdelay = 66'000, .lossRatio = 1, .rtt = 100},
       "qdelay = 6553, rtt = 10, lossRatio = 0.996094,",
       1},
      {{.recvRate = 0x20000001, .lossRatio = 7, .rtt = 100}, "receiveRate = 4294967288,", 1},
      {{.recvRate = 1000, .lossRatio = NAN, .rtt = 100}, "lossRatio = 0,", 0},
      {{.recvRate = 1000, .lossRatio = -0.5f, .rtt = 100}, "lossRatio = 0,", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.evaluated);
    Create();
    Initialize();
    Register(video, SessionType::VideoMain);
    // Capturing starts after the registration, so that the one line expected below can only come
    // from this Feed.
    const TraceCapture trace;
    EXPECT_EQ(Feed(video, c.metric), 0);
    const auto evaluations = trace.Lines("CBandwidthEvaluator::Adjustment, state");
    ASSERT_EQ(evaluations.size(), 1U);
    EXPECT_THAT(evaluations[0].text, HasSubstr(c.evaluated));
    EXPECT_EQ(video.lastQuestion.lossRatio, c.lossRatio);
    EXPECT_EQ(video.lastEvent.timeMs, nowMs);
    EXPECT_EQ(video.lastEvent.rttMs, c.metric.rtt / 10);
  }
}

TEST_F(FreshApiFeedback, ReportsWhatWasSentByKind) {
  Initialize();
  Register(video, SessionType::VideoMain, FecPolicy::Dynamic(1));
  // Media is 300 bytes, or 2,400 bits. The 999 bytes with the last flag set are counted nowhere.
  // The 1,200 and the 100 both have the first flag set and make 10,400 bits of FEC, although the
  // 100 has the second flag too. The 1,000 with the second flag alone is retransmission.
  controller->FeedbackDataSent(nowMs, video.id, 0, 300, false, false, false);
  controller->FeedbackDataSent(nowMs, video.id, 0, 999, false, false, true);
  controller->FeedbackDataSent(nowMs, video.id, 0, 1200, true, false, false);
  controller->FeedbackDataSent(nowMs, video.id, 0, 100, true, true, false);
  controller->FeedbackDataSent(nowMs, video.id, 0, 1000, false, true, false);

  const TraceCapture trace;
  Feed(video);
  EXPECT_TRUE(
      trace.Has("SenderReportSetter mediaBitrate = 2400, fecBitrate = 10400, rtxBitrate = 8000, "
                "mediaPacketRate = 1, fecPacketRate = 2, rtxPacketRate = 1"));

  // The maximum comes before the average in this struct, while the trace prints the average first.
  const kovi::FecEncodeStats encoder{5000, 20, 10, kovi::FecEncoderState::Tight};
  EXPECT_EQ(controller->UpdateFecEncoderStatsFreshAPI(video.id, &encoder), 0);
  EXPECT_TRUE(trace.Has("FECEncoderStatsSetter fecRate = 5000, avg_K = 10, max_K = 20, state = 2"));

  // Once the high start is asked for, a Feed writes no sender report: the count stays at the 1
  // from the Feed above.
  controller->Initialize(true, 0, true, /*highInitBandwidth=*/true, false);
  Feed(video);
  EXPECT_EQ(trace.Count("SenderReportSetter"), 1U);
}

TEST_F(FreshApiFeedback, ARefusedDemandDropsThatOneReport) {
  StartAll();
  for (FakeMediaService* service : {&audio, &video}) {
    const uint32_t share = Media(*service);
    // One step above the highest demand allowed, and one below the service's own minimum.
    for (const uint32_t demand : {kMaxBandwidth + 1, service->demand.min - 1}) {
      service->demand.mediaRtp = demand;
      EXPECT_EQ(Feed(*service), -1);
      // The refusal must not last: the next record is accepted, and the share is still within a
      // twentieth of what it was, which is 400 for audio's 8,000.
      EXPECT_EQ(Feed(*service), 0);
      EXPECT_NEAR(Media(*service), share, share / 20);
    }
  }
}

TEST_F(FreshApiFeedback, JumpsToAGrowingDemandOnlyUntilTheFirstDowngrade) {
  StartAll();
  video.demand.mediaRtp = 300'000;
  Run(1);
  // The new demand is met in full at once: 300,000 for the video, 100,000 for the slides and 8,000
  // for audio.
  EXPECT_EQ(Total(video), 408'000U);

  // The narrow link forces a downgrade. After it the total has to grow by probing, so the larger
  // demand no longer lifts it to 508,000.
  Run(10, {.capacity = 200'000});
  video.demand.mediaRtp = 400'000;
  Run(1);
  EXPECT_LT(Total(video), 250'000U);
}

TEST_F(FreshApiFeedback, StartsAtTheInitialBandwidthOptionWhateverTheDemand) {
  SetOption(QOS_OPT_INIT_BANDWIDTH, uint32_t{50'000});
  Initialize();
  Register(video, SessionType::VideoMain);
  Feed(video);
  // The option wins although the video asks for about 200,000.
  EXPECT_EQ(Total(video), 50'000U);
}

TEST_F(FreshApiFeedback, DropsAnEventThatTellsNothingNew) {
  StartAll();
  const kovi::Call::Session videoSession = 0;
  const uint32_t time = 12'345;
  // A copy of what the video heard last, so that only the fields changed below differ from it.
  kovi::Call::BandwidthEvent event = video.lastEvent.event;
  const uint32_t heard = video.noticeCount;

  // Neither a slightly different allocation nor the oversubscription mark counts as news. The call
  // still answers true, since the session is known.
  ++event.allocated_bandwidth;
  event.allocated_with_oversubscription = 1;
  EXPECT_TRUE(controller->NotifyBandwidthEvent(videoSession, event, &time));
  EXPECT_EQ(video.noticeCount, heard);

  event.dRed_recommended = 1;
  EXPECT_TRUE(controller->NotifyBandwidthEvent(videoSession, event, &time));
  EXPECT_EQ(video.noticeCount, heard + 1);
  // The event's time is in tenths of a millisecond, and the division cuts off the rest: 12,345
  // becomes 1,234.
  EXPECT_EQ(video.lastEvent.timeMs, 1234U);
  EXPECT_FALSE(controller->NotifyBandwidthEvent(9, event, &time));
}

TEST_F(FreshApiFeedback, RepeatsAnEventWhenTheTotalHasChanged) {
  Initialize();
  Register(audio, SessionType::AudioMain);
  Register(video, SessionType::VideoMain);
  Run(2);
  // A copy this time, because the next run overwrites lastEvent.
  const FakeMediaService::Event before = audio.lastEvent;

  video.demand.mediaRtp = 400'000;
  Run(1);
  EXPECT_EQ(audio.lastEvent.event, before.event);
  // Audio's own event is unchanged, but the total delivered beside it has risen to 8,000 plus
  // 400,000, and that alone is reason to notify.
  EXPECT_EQ(Total(audio), 408'000U);
}

TEST_F(FreshApiFeedback, BasicHybridDeliversNoEventUnlessThePolicyIsNotFollowed) {
  SetPolicy("basic-hybrid");
  // The order matters: the fake's noticeCount is not reset between controllers, so the case that
  // expects 0 has to come first.
  for (const bool usePolicy : {true, false}) {
    Create();
    controller->Initialize(true, 0, usePolicy, false, false);
    Register(video, SessionType::VideoMain);
    Run(2);
    EXPECT_EQ(Feed(video), 0);
    EXPECT_EQ(video.noticeCount == 0, usePolicy);
  }
}

TEST_F(FreshApiFeedback, BacksOffOnlyWhileFeedbackIsMissingOnAClockThatWrapsToo) {
  const auto totalAfterTick = [&](uint32_t silenceMs) {
    Advance(silenceMs);
    controller->TickKoviForMissingFeedback(0);
    // The video was not paused. Resuming it has the shares handed out anew without a feedback
    // record, which would end the silence.
    controller->ResumeService(video.id);
    return Total(video);
  };
  // The call's clock counts tenths of a millisecond, and wraps long before the tick does.
  for (const uint32_t startMs : {10'000U, UINT32_MAX / 10 - 3'000, UINT32_MAX - 3'000}) {
    SCOPED_TRACE(startMs);
    // Unsigned subtraction gives the right step forward even if the clock has to wrap to get
    // there.
    Advance(startMs - nowMs);
    Create();
    StartAll();
    Run(5);
    const uint32_t before = Total(video);
    // A silence of 100 ms is too short to count as missing feedback.
    EXPECT_EQ(totalAfterTick(100), before);
    // The longer silence lowers the total by more than a tenth but less than half: from 300,000 to
    // between 150,000 and 270,000.
    EXPECT_THAT(totalAfterTick(3'000), AllOf(Gt(before / 2), Lt(before * 9 / 10)));
  }
}

TEST_F(FreshApiFeedback, FeedsTheEnginesEstimateOnlyUnderItsToggle) {
  for (const bool isOn : {false, true}) {
    ozuStore::SetFeatureToggle(kCallId, Toggle::EnableBwEstimator, ConfigData(isOn ? "1" : "0"));
    Create();
    // In the second pass this also shows that the estimator of the previous controller is gone.
    EXPECT_EQ(GetBandwidthEstimatorEx(), nullptr);
    controller->SetCallId(kCallId);
    controller->Initialize(true, 0, true, false, /*enableBandwidthEstimator=*/true);
    EXPECT_NE(GetBandwidthEstimatorEx(), nullptr);
    Register(video, SessionType::VideoMain);

    const TraceCapture trace;
    NetworkMetric metric{.recvRate = 1000, .rtt = 400};
    // The estimate is passed in 64 bits but used in 32, so the upper part is dropped and 777,000
    // remains.
    controller->FeedbackNetworkMetrics(nowMs, video.id, &metric, 0x1'0000'0000 + 777'000);
    EXPECT_EQ(trace.Has("bwe = 777000"), isOn);
  }
}

TEST_F(FreshApiFeedback, PublishesTheMetricsThroughTheStoreUnlessAToggleForbidsIt) {
  ozuStore::OzuConfigHelper store(kCallId);
  const auto askForMetrics = [&](BandwidthMetrics& metrics) {
    // The old answer is removed first; otherwise a controller that stays silent would seem to have
    // answered. The trigger is delivered asynchronously, hence the wait before reading.
    store.RemoveOzuConfig("Metrics_evaluated_bw", OzuConfigGroup::Metrics);
    store.SetOzuConfig("Metrics_trigger_evaluated_bw", ConfigData("1"), OzuConfigGroup::Metrics,
                       false, false);
    ozuStore::WaitForDeliveries();
    return store.GetOzuConfig("Metrics_evaluated_bw", OzuConfigGroup::Metrics)
        .CopyBufferTo(reinterpret_cast<char*>(&metrics), sizeof metrics);
  };
  controller->SetCallId(kCallId);
  StartAll();
  Run(10, {.capacity = 100'000});

  BandwidthMetrics metrics;
  ASSERT_TRUE(askForMetrics(metrics));
  // The metrics are in bits per second, the controller's bandwidths in bytes, hence the factor of
  // 8 here and below.
  EXPECT_EQ(metrics.maxBandwidth, 320'000U * 8);
  EXPECT_THAT(metrics.minBandwidth, AllOf(Gt(50'000U * 8), Lt(100'000U * 8)));
  // The decreases are summed, so a bandwidth that fell, recovered and fell again gives more than
  // the plain difference.
  EXPECT_GE(metrics.totalDecrease, metrics.maxBandwidth - metrics.minBandwidth);
  ASSERT_TRUE(askForMetrics(metrics));
  // Answering starts a new count, so a second question right after the first finds no change.
  EXPECT_EQ(metrics.changeCount, 0U);

  ozuStore::SetFeatureToggle(kCallId, Toggle::DisableBandwidthMetrics, ConfigData("true"));
  Create();
  controller->SetCallId(kCallId);
  Initialize();
  EXPECT_FALSE(askForMetrics(metrics));
}

TEST_F(FreshApiFeedback, StartsFromTheHistoryAndAddsToIt) {
  NetworkStore store(kCallId);
  store.SetNetwork(ozu::eNetworkStatus::Wifi);
  const std::string network = NetWorkTypeToString(ozu::eNetworkStatus::Wifi);
  store.SetHistory("{\"" + network + R"(":[{"250000":90000}]})");
  Initialize();
  controller->EnableAdaptiveInitBandwidth(kCallId);
  // The history has to arrive before the video registers, or the first Feed could not start from
  // its 90,000.
  ozuStore::WaitForDeliveries();

  Register(video, SessionType::VideoMain);
  Feed(video);
  EXPECT_EQ(Total(video), 90'000U);

  Advance(60'000);
  zu::WaitForDueTimers();
  // The key is the demand and the value the bandwidth. The video's 200,000 is added as a second
  // entry once the timer has run.
  EXPECT_THAT(store.WrittenHistory(), HasSubstr(R"([{"250000":90000},{"200000":90000}])"));

  Register(slides, SessionType::VideoSlides);
  controller->PauseService(slides.id);
  // Pausing writes without waiting for the timer. With the slides the demand is 300,000, and this
  // call's entry is replaced rather than joined by a third.
  EXPECT_THAT(store.WrittenHistory(), HasSubstr(R"([{"250000":90000},{"300000":90000}])"));
}

TEST_F(FreshApiFeedback, SuggestsAStartOnlyOnUdpAndNeverOnceAskedForAHighOne) {
  NetworkStore store(kCallId);
  store.SetNetwork(ozu::eNetworkStatus::Wifi);
  const std::string network = NetWorkTypeToString(ozu::eNetworkStatus::Wifi);
  store.SetHistory("{\"" + network + R"(":[{"250000":90000}]})");
  const struct {
    bool isUdp, highInitLater, suggests;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    Create();
    ASSERT_EQ(controller->Initialize(c.isUdp, 0, true, false, false), 0);
    controller->EnableAdaptiveInitBandwidth(kCallId);
    // With the history already in, a refusal in the last case can only come from the high start.
    ozuStore::WaitForDeliveries();
    // A second Initialize changes nothing but the high start.
    ASSERT_EQ(controller->Initialize(c.isUdp, 0, true, c.highInitLater, false), 0);

    // An arbitrary value, to show that a refusal leaves the output argument untouched.
    uint32_t suggested = 12'345;
    EXPECT_EQ(controller->GetSuggestedInitBandwidth(200'000, suggested), c.suggests);
    EXPECT_EQ(suggested, c.suggests ? 90'000U : 12'345U);
  }
}

}  // namespace
}  // namespace lumo::test
