/*
 * Runs whole calls through the legacy controller and checks what its listeners are told.
 * LegacyCall plays the link: a test starts it, changes demand, options or capacity, runs some
 * rounds and compares the last allocations, which are in bytes per second. Tests that need exact
 * times or bad arguments call the controller directly. Options, toggles and the ini path are set
 * outside the controller, so many tests depend on setting them before the call is created or
 * started.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ozu/config_store.h>
#include <zu/ini_file.h>
#include <zu/result.h>

#include "legacy_call.h"
#include "support/default_options.h"
#include "support/network_store.h"
#include "support/temporary_file.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

using test::LegacyCall;
using Toggle = ozuStore::OzuFeatureToggleID;

// Tests that need further calls add to this number, so that their entries in the store stay apart.
constexpr uint32_t kCallId = 42;

// gtest builds a new fixture, and with it a new guard, for each test.
class LegacyRoad : public testing::Test {
  const test::DefaultOptionsGuard m_options;
};

TEST_F(LegacyRoad, CarriesARecordFromFeedbackToEveryListener) {
  LegacyCall call;
  call.Start();
  // 8000 for audio, 92'000 for slides and 300'000 for video, the sum of what they require.
  EXPECT_EQ(call.Total(), 400'000U) << "the start jumps to what the media can use";
  EXPECT_EQ(call.audio.lastAllocation.allocated, 8000U);
  EXPECT_EQ(call.slides.lastAllocation.allocated, 92'000U);
  EXPECT_EQ(call.video.lastAllocation.allocated, 300'000U);
  // LegacyCall registers the priority plus 100 as the kind, and video has priority 12.
  EXPECT_EQ(call.video.lastAllocation.serviceKind, 112);

  call.Run(1);
  const uint32_t notices = call.slides.noticeCount;
  call.randomLoss = 0.01f;
  call.Round();
  EXPECT_EQ(call.slides.noticeCount, notices + 1) << "one evaluation for three records";
  EXPECT_EQ(call.audio.lastAllocation.allocated, 7500U);
  const NetworkMonitorReport& report = call.slides.lastAllocation.report;
  // The record carries tenths of a millisecond, 400 here, and the report whole milliseconds. No
  // queue has built up, as 400'000 is far below the capacity.
  EXPECT_EQ(report.rtt, LegacyCall::kBaseRttMs);
  EXPECT_EQ(report.lossRate, 0.01f);
  EXPECT_NEAR(report.bandwidth, 400'000, 12'000);
  EXPECT_TRUE(call.video.lastQuestion.isLowestPriority);
  EXPECT_FALSE(call.slides.lastQuestion.isLowestPriority);
  EXPECT_TRUE(call.video.isEnough);

  call.video.demand.mediaRtp = 500'000;
  call.Round();
  EXPECT_EQ(call.Total(), 600'000U) << "and follows when that grows";
  test::SetOption(QOS_OPT_MAX_BANDWIDTH, uint32_t{200'000});
  // The initial bandwidth has no say once the call is running: the total goes to the maximum of
  // 200'000, not to 100'000.
  test::SetOption(QOS_OPT_INIT_BANDWIDTH, uint32_t{100'000});
  call.Run(1);
  EXPECT_EQ(call.Total(), 200'000U);
}

TEST_F(LegacyRoad, FollowsALinkThatShrinksAndRecovers) {
  for (const bool isUdp : {true, false}) {
    SCOPED_TRACE(isUdp ? "UDP" : "TCP");
    LegacyCall call;
    if (!isUdp) call.queueSec = 5;  // TCP drops nothing, and is allowed more delay.
    call.Start(isUdp);
    call.Run(5);
    // A quarter of the 400'000 the call uses. After 20 seconds the total has to be between half
    // the capacity and 15 percent above it.
    call.capacity = 100'000;
    call.Run(20);
    EXPECT_GT(call.Total(), 50'000U);
    EXPECT_LT(call.Total(), 115'000U);
    // This is video's minimum, which it keeps even when slides take the rest.
    EXPECT_EQ(call.video.lastAllocation.allocated, 10'000U) << "slides are served first";
    EXPECT_FALSE(call.video.isEnough);

    call.capacity = 1'000'000;
    // Recovery is given twelve times as long as the decline. The upper limit is again the capacity
    // plus 15 percent.
    call.Run(240);
    EXPECT_GT(call.Total(), 300'000U);
    EXPECT_LT(call.Total(), 1'150'000U);
  }
}

TEST_F(LegacyRoad, StartsWhereTheArgumentsAndOptionsSay) {
  // Without the option the call starts at 320'000. The option replaces that, but highInitBandwidth
  // outweighs the option.
  const struct {
    bool highInitBandwidth;
    uint32_t option, total;
  } cases[] = {{false, 0, 320'000}, {false, 50'000, 50'000}, {true, 50'000, 1'280'000}};
  for (const auto& c : cases) {
    test::SetOption(QOS_OPT_INIT_BANDWIDTH, c.option);
    LegacyCall call;
    // With next to no media, the start does not jump to what the services require, and the
    // configured value stays visible.
    call.video.demand.mediaRtp = 1;
    call.Start(true, c.highInitBandwidth);
    // A second Initialize with other arguments reports success, but the total stays where the
    // first one put it.
    EXPECT_EQ(call.controller->Initialize(false, 0, false, c.highInitBandwidth, true), 0);
    EXPECT_EQ(GetBandwidthEstimatorEx(), nullptr);
    call.Round();
    EXPECT_EQ(call.Total(), c.total);
  }
}

TEST_F(LegacyRoad, EvaluatesWithTheSendRateAsOfTheLastPacket) {
  for (const bool highInitBandwidth : {false, true}) {
    SCOPED_TRACE(highInitBandwidth);
    LegacyCall call;
    call.controller->Initialize(true, 0, true, highInitBandwidth, false);
    call.Register(call.video, 12);
    // Gives the evaluation a fixed bandwidth, which also serves below as a value to recognise.
    call.controller->SetManualBandwidth(50'000);
    const auto send = [&](uint32_t length, bool failed) {
      call.controller->FeedbackDataSent(call.nowMs, call.video.id, 0, length, false, false, failed);
    };
    // Moves the clock without sending, then feeds back a record and returns the send rate that the
    // evaluation used.
    const auto inputRateAfter = [&](uint32_t ms) {
      call.AdvanceClock(ms);
      NetworkMetric metric{.recvRate = 1000, .rtt = 400};
      call.controller->FeedbackNetworkMetrics(call.nowMs, call.video.id, &metric, 0);
      return call.video.lastAllocation.report.bandwidth;
    };

    send(1200, false);
    // A packet that failed to be sent does not count, so the rate below is 1200 and not 2100.
    send(900, true);
    // The rate is still 1200 after two seconds of silence, because it is taken at the time of the
    // last packet and not at that of the feedback.
    EXPECT_EQ(inputRateAfter(2000), 1200U);
    // No packet was sent since the last evaluation. With the high initial bandwidth the evaluation
    // then uses the 50'000 in force, otherwise the old rate stays.
    EXPECT_EQ(inputRateAfter(250), highInitBandwidth ? 50'000U : 1200U);
    send(700, false);
    // The first packet is 2250 ms older than this one and has dropped out of the rate; otherwise
    // it would be 1900.
    EXPECT_EQ(inputRateAfter(250), 700U);
  }
}

TEST_F(LegacyRoad, RefusesBadArgumentsAndCallsOutOfOrder) {
  LegacyCall call;
  IQoSBandwidthController& controller = *call.controller;
  test::FakeMediaService& service = call.audio;
  NetworkMetric metric{.recvRate = 1};
  // Everything up to Initialize is out of order. Calls with a result must refuse, and the others
  // must simply return.
  EXPECT_EQ(call.Register(service, 0), -1);
  EXPECT_EQ(controller.FeedbackDataSent(0, 1, 0, 100, false, false, false), -1);
  controller.TickKoviForMissingFeedback(0);
  controller.EnableProbing(true);
  test::SetOption(QOS_OPT_PAIR_PARAM_A, uint32_t{1});

  controller.Initialize(true, 0, true, false, false);
  // Priorities end at 31: 32 is refused here, and 31 is accepted below.
  EXPECT_EQ(call.Register(service, 32), -1);
  EXPECT_EQ(
      controller.RegisterService(nullptr, &service, &service.id, 0, true, 0, 0, 0, nullptr, {}),
      -1);
  EXPECT_EQ(
      controller.RegisterService(&service, nullptr, &service.id, 0, true, 0, 0, 0, nullptr, {}),
      -1);
  EXPECT_EQ(controller.RegisterService(&service, &service, nullptr, 0, true, 0, 0, 0, nullptr, {}),
            -1);
  EXPECT_EQ(call.Register(service, 31), 0);
  // The refused attempts have used up no id.
  EXPECT_EQ(service.id, 1U);
  EXPECT_EQ(controller.FeedbackNetworkMetrics(0, 1, nullptr, 0), -1);
  // The service is running, so there is nothing to resume.
  EXPECT_EQ(controller.ResumeService(1), ZU_ERROR_FAILURE);

  EXPECT_EQ(controller.PauseService(1), 0);
  // A pause stops network feedback for the service, but reports about its sending are still
  // accepted.
  EXPECT_EQ(controller.FeedbackNetworkMetrics(0, 1, &metric, 0), -1);
  EXPECT_EQ(controller.FeedbackDataSent(0, 1, 0, 100, false, false, false), 0);
  EXPECT_EQ(controller.NotifySendBlock(1), 0);

  EXPECT_EQ(controller.UnregisterService(1), 0);
  EXPECT_EQ(controller.UnregisterService(1), -1);
  EXPECT_EQ(controller.PauseService(1), -1);
  EXPECT_EQ(controller.ResumeService(1), -1);
  EXPECT_EQ(controller.NotifySendBlock(1), -1);
  EXPECT_EQ(controller.FeedbackDataSent(0, 1, 0, 100, false, false, false), -1);
  EXPECT_EQ(call.Register(service, 0), 0);
  // The id of an unregistered service is not given out again.
  EXPECT_EQ(service.id, 2U);
}

TEST_F(LegacyRoad, HandsAPausedServicesShareToTheOthers) {
  LegacyCall call;
  call.Start();
  call.controller->PauseService(call.video.id);
  // The 400'000 in use less audio's 8000: slides have their own 92'000 and video's 300'000.
  EXPECT_EQ(call.slides.lastAllocation.allocated, 392'000U);
  const uint32_t videoCalls = call.video.callCount;
  const uint32_t slidesNotices = call.slides.noticeCount;
  call.Round();
  // Round still feeds back a record for video, which is refused, so its listener hears nothing.
  EXPECT_EQ(call.video.callCount, videoCalls);
  EXPECT_EQ(call.slides.noticeCount, slidesNotices + 1) << "nobody waits for its feedback";

  call.video.demand.required = 200'000;
  call.controller->ResumeService(call.video.id);
  EXPECT_EQ(call.video.lastAllocation.reason, BANDWIDTH_REALLOC | BANDWIDTH_REACH_MAX);
  // Exactly the difference between the requirements, 200'000 and 92'000. What is left beyond them
  // is therefore split evenly.
  EXPECT_EQ(call.video.lastAllocation.allocated - call.slides.lastAllocation.allocated, 108'000U);
}

TEST_F(LegacyRoad, LetsAServiceFixOrEndTheAudioShare) {
  for (const uint8_t enabled : {1, 0}) {
    LegacyCall call;
    // The setting comes from slides, but the share is offered to audio, which is the service with
    // takesShare.
    call.slides.audioConfig = AdaptiveAudioBandwidthConfig{.enabled = enabled, .fixedMode = 1};
    call.Start();
    call.Round();
    EXPECT_EQ(call.audio.offeredShare, enabled ? 10'625U : 0U);
    EXPECT_EQ(call.slides.offeredShare, 0U);
  }
}

TEST_F(LegacyRoad, ObeysAManualBandwidthInOldAndNewControllers) {
  // The two names give two keys. With the same key both calls would share one controller.
  LegacyCall before("before");
  before.Start();
  // Set between the two calls, so it has to reach a controller that is already running as well as
  // one created later.
  test::SetOption(QOS_OPT_BANDWIDTH, uint32_t{50'000});
  LegacyCall after("after");
  after.Start();
  for (LegacyCall* call : {&before, &after}) {
    call->Round();
    EXPECT_EQ(call->Total(), 50'000U);
    EXPECT_EQ(call->audio.lastAllocation.reason, BANDWIDTH_HOLD);
  }
}

TEST_F(LegacyRoad, LetsTogglesPutTheEstimatorInCharge) {
  using enum ozuStore::OzuFeatureToggleID;
  // The estimator takes charge when it is enabled by toggle, asked for at Initialize and given the
  // bandwidth by one of two toggles. Over TCP a further toggle is needed. The rows that are not
  // driven each lack one of these.
  const struct {
    std::vector<Toggle> toggles;
    bool isUdp, withEstimator, isDriven;
  } cases[] = {
      {{EnableBwEstimator, EstimatorDrivesBandwidth}, true, true, true},
      {{EnableBwEstimator, EstimatorDrivesBandwidthAlternate}, true, true, true},
      {{EnableBwEstimator, EstimatorDrivesBandwidth}, true, false, false},
      {{EnableBwEstimator, EstimatorDrivesBandwidth}, false, true, false},
      {{EnableBwEstimator, EstimatorDrivesBandwidth, EstimatorDrivesBandwidthOverTcp},
       false,
       true,
       true},
      {{EnableBwEstimator}, true, true, false},
      {{EstimatorDrivesBandwidth}, true, true, false},
  };
  test::SetOption(QOS_OPT_BANDWIDTH, uint32_t{50'000});
  for (const auto& c : cases) {
    // Removes the toggles of the case before.
    ozuStore::ClearStore();
    for (const Toggle toggle : c.toggles) SetFeatureToggle(kCallId, toggle, ConfigData("true"));
    LegacyCall call;
    // The toggles are stored under this call id, so the controller needs it before it starts.
    call.controller->SetCallId(kCallId);
    call.Start(c.isUdp, false, c.withEstimator);
    // Only the lower 32 bits are the estimate: 800'000 bits per second, or 100'000 bytes. The
    // manual bandwidth of 50'000 shows when the estimator is not in charge.
    call.estimateBps = 0x5'0000'0000 + 800'000;
    call.Round();
    EXPECT_EQ(call.Total(), c.isDriven ? 100'000U : 50'000U) << &c - cases;
    EXPECT_EQ(call.audio.lastAllocation.isEstimatorDriven, c.isDriven) << &c - cases;
  }
}

TEST_F(LegacyRoad, StartsTheEstimatorAtTheOptionOrTheToggle) {
  const test::TraceCapture trace(ZU_TRACE_INFO);
  SetFeatureToggle(ozuStore::kNoCallId, Toggle::EnableBwEstimator, ConfigData("true"));
  LegacyCall().Start(true, false, true);
  // The default start of 320'000 bytes per second, in kilobits. The option of 40'000 further down
  // becomes 320 in the same way.
  EXPECT_TRUE(trace.Has("InitBw=2560kbps"));

  test::SetOption(QOS_OPT_INIT_BANDWIDTH, uint32_t{40'000});
  SetFeatureToggle(ozuStore::kNoCallId, Toggle::EstimatorInitialKbps, ConfigData("900"));
  SetFeatureToggle(ozuStore::kNoCallId, Toggle::ClockSkewMarginMs, ConfigData("-3"));
  LegacyCall().Start(true, false, true);
  EXPECT_TRUE(trace.Has("InitBw=320kbps"));
  // The toggle is applied on top of the option, so both lines are traced for the same start.
  EXPECT_TRUE(trace.Has("Overriding TWCC Initial Bw to 900kbps"));
  EXPECT_TRUE(trace.Has("Overriding ClkSkewMargin to -3000us"));
}

TEST_F(LegacyRoad, BacksOffForMissingFeedbackWithoutTellingAListener) {
  LegacyCall call;
  call.Start();
  // Below the 400'000 being sent, so 300'000 arrive. Four fifths of that, times eight, is the
  // 1'920'000 expected below.
  call.capacity = 300'000;
  call.Round();
  const uint32_t notices = call.audio.noticeCount;
  const test::TraceCapture trace;
  call.AdvanceClock(4000);
  call.controller->TickKoviForMissingFeedback(call.nowMs);
  EXPECT_TRUE(trace.Has("BACKOFF_DELAY_CONTROLLER, bandwidth = 1920000"))
      << "four fifths of what arrived, in bits";
  // The lower bandwidth is kept inside the controller until feedback leads to the next allocation.
  EXPECT_EQ(call.audio.noticeCount, notices);
}

TEST_F(LegacyRoad, IsTunedByAnIniFile) {
  // Starts at 400'000 and counts the rounds until 15 percent loss brings the total below that,
  // giving up after 100. The path is set before the controller is created.
  const auto roundsUntilDowngrade = [](const std::string& ini) {
    const test::TemporaryFile file(ini);
    zu::SetIniFilePath(file.Path());
    LegacyCall call;
    call.Start();
    call.randomLoss = 0.15f;
    int rounds = 0;
    for (; rounds < 100 && call.Total() >= 400'000; ++rounds) call.Round();
    return std::pair(rounds, call.Total());
  };
  const std::string keys = "lossrate_score_upperbound = 30\nudp_max_dec_step = 0.9\n";
  // Both runs have the same keys. With `enable = false` they are ignored, so this run shows the
  // built-in behaviour.
  const auto [rounds, total] = roundsUntilDowngrade("[QoS]\nenable = false\n" + keys);
  const auto [tunedRounds, tunedTotal] = roundsUntilDowngrade("[QoS]\nenable = true\n" + keys);
  EXPECT_LT(rounds, tunedRounds);
  EXPECT_LT(tunedRounds, 100);
  EXPECT_LT(total, 340'000U) << "below what arrived";
  // The tuned step goes down to nine tenths at most: 0.9 times 400'000.
  EXPECT_GE(tunedTotal, 360'000U);
}

TEST_F(LegacyRoad, StartsTheNextCallFromWhatThisOneReached) {
  std::string history;
  uint32_t reached = 0;
  {
    test::NetworkStore store(kCallId);
    store.SetNetwork(ozu::eNetworkStatus::Wifi);
    store.SetHistory("");
    LegacyCall call;
    call.controller->EnableAdaptiveInitBandwidth(kCallId);
    // The network and its history come from the store asynchronously, and have to arrive before
    // Start for the call to begin from them.
    ozuStore::WaitForDeliveries();
    call.Start();
    call.capacity = 150'000;
    call.Run(59);
    EXPECT_EQ(store.WrittenHistory(), "");
    // Completes the first minute. Nothing was written after 59 seconds; now the entry maps the
    // 400'000 the call started with to the total it has reached.
    call.AdvanceClock(1000);
    reached = call.Total();
    history = store.WrittenHistory();
    EXPECT_EQ(history, R"({"Wifi":[{"400000":)" + std::to_string(reached) + "}]}");
    EXPECT_NEAR(reached, 150'000, 50'000);

    test::SetOption(QOS_OPT_BANDWIDTH, uint32_t{70'000});
    call.Round();
    call.controller->PauseService(call.video.id);
    // The entry of this call is replaced and not joined by a second one, as its starting value is
    // the same.
    EXPECT_EQ(store.WrittenHistory(), R"({"Wifi":[{"400000":70000}]})");
    // Lifts the manual bandwidth, which would otherwise hold the calls below at 70'000.
    test::SetOption(QOS_OPT_BANDWIDTH, uint32_t{0});
  }

  for (const bool isUdp : {true, false}) {
    test::NetworkStore store(kCallId + 1);
    store.SetNetwork(ozu::eNetworkStatus::Wifi);
    store.SetHistory(history);
    LegacyCall call;
    call.controller->EnableAdaptiveInitBandwidth(kCallId + 1);
    // A second call id is ignored: the start still follows the history stored under the first.
    call.controller->EnableAdaptiveInitBandwidth(kCallId + 2);
    ozuStore::WaitForDeliveries();
    call.Start(isUdp);
    // The history is used over UDP alone. A TCP call starts at the sum of what its services
    // require.
    EXPECT_EQ(call.Total(), isUdp ? reached : 400'000);
    call.Round();
    EXPECT_EQ(call.Total(), isUdp ? reached : 400'000);
  }
}

TEST_F(LegacyRoad, AnswersQueriesByKey) {
  LegacyCall call;
  call.Start();
  unsigned long long emulatorBandwidth = 800'000;
  QoSSetEmulatorBandwidth(emulatorBandwidth, call.key);
  call.Run(1);
  AggregateNetworkMetricStats stats;
  QoSGetNetworkMetrics(stats, call.key);
  // In bits: eight times the total of 400'000.
  EXPECT_DOUBLE_EQ(stats.bandwidth.mean, 3'200'000);
  EXPECT_DOUBLE_EQ(stats.rtt.mean, LegacyCall::kBaseRttMs);
  // The total of 400'000 against the emulator's 800'000.
  EXPECT_EQ(stats.emulatorRatio, 0.5f);

  call.controller->SetManualBandwidth(50'000);
  call.Round();
  test::FakeMediaService overTcp;
  call.Register(overTcp, 9, /*isUdp=*/false);
  // The TCP service is gone before the query, yet the mismatch is still reported.
  call.controller->UnregisterService(overTcp.id);
  call.Round();
  NetworkMetricStatsEx statsEx;
  EXPECT_TRUE(QoSGetNetworkMetricsEx(call.nowMs + 750, statsEx, call.key));
  EXPECT_EQ(statsEx.transportModeMismatch, 1);
  EXPECT_NEAR(statsEx.bandwidthEnoughRatio, 0.55, 0.1);
}

TEST_F(LegacyRoad, ReportsItsBandwidthThroughTheStoreUnlessAToggleForbids) {
  constexpr auto kGroup = ozuStore::OzuConfigGroup::Metrics;
  for (const bool isForbidden : {false, true}) {
    ozuStore::OzuConfigHelper store(kCallId + isForbidden);
    SetFeatureToggle(store.GetCallId(), Toggle::DisableBandwidthMetrics,
                     ConfigData(isForbidden ? "1" : "0"));
    LegacyCall call;
    call.controller->SetCallId(store.GetCallId());
    call.Start();
    call.Run(1);
    // Writing this key is the request. The controller answers by writing its report to the store,
    // so deliveries must finish before it is read.
    store.SetOzuConfig("Metrics_trigger_evaluated_bw", ConfigData("1"), kGroup, false, false);
    ozuStore::WaitForDeliveries();

    BandwidthMetrics metrics;
    const ConfigData report = store.GetOzuConfig("Metrics_evaluated_bw", kGroup);
    // With the toggle set there is no report to copy, and the metrics keep their initial zeros.
    EXPECT_EQ(report.CopyBufferTo(reinterpret_cast<char*>(&metrics), sizeof metrics), !isForbidden);
    EXPECT_EQ(metrics.maxBandwidth, isForbidden ? 0U : 3'200'000U);
  }
}

}  // namespace
}  // namespace lumo
