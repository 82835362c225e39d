// The life of a service of the session-based controller, also in the hands of its own callbacks.

#include <atomic>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <lumo/lumo.h>
#include <ozu/config_store.h>

#include "support/freshapi_call.h"
#include "support/trace_capture.h"

namespace lumo::test {
namespace {

const kovi::Call::FecPolicy kNoFec{};
const kovi::Call::FecPolicy kStaticFec = kovi::Call::FecPolicy::Static(4, 1);
// Registration and ReInitService both answer -1 to this policy. The tests use it to make starting
// a session fail on purpose.
const kovi::Call::FecPolicy kInvalidFec = kovi::Call::FecPolicy::Static(0, 0);

/// Runs the action the first time only.
std::function<void()> Once(std::function<void()> action) {
  // The action is moved out before it runs. If it sets off the same callback again, the nested
  // call finds an empty function and does nothing, so the controller can be re-entered without
  // endless recursion.
  return [action = std::move(action)]() mutable {
    if (action) std::exchange(action, nullptr)();
  };
}

// Adds to the base fixture a tight bandwidth limit and a fourth service. The three services of
// StartAll get the ids 1 (video), 2 (slides) and 3 (audio), and some tests below rely on these
// numbers.
class FreshApiServices : public FreshApiCall {
 protected:
  /// Leaves video 42000 beside the others, so that any change of theirs changes its share.
  void StartOnShortBandwidth() {
    // Slides hold 100'000 of these 150'000, which leaves 50'000 for video and audio. When slides
    // stop, their whole share shows up in video: 42'000 becomes 142'000.
    SetOption(QOS_OPT_MAX_BANDWIDTH, uint32_t{150'000});
    StartAll();
    // ASSERT_EQ in a helper returns from the helper alone. The test goes on, with the failure
    // recorded.
    ASSERT_EQ(Media(video), 42'000U);
  }

  // StartAll does not register it, so id 4 stays free until a test registers the newcomer itself.
  FakeMediaService newcomer{{.min = 1'000, .required = 5'000}};
};

TEST_F(FreshApiServices, AKeyKeepsItsKindOfControllerAndACastTellsWhich) {
  ASSERT_NE(controller, nullptr);
  IQoSBandwidthController* same = LumoCreateBandwidthController(key);
  EXPECT_EQ(dynamic_cast<IQoSBandwidthControllerFreshAPI*>(same), controller.get());
  // The second creation returned the existing object but took a reference of its own, which has to
  // be given back here. The fixture still holds its own.
  same->Release();

  QoSGroupKey legacyKey = MakeGroupKey("legacy");
  IQoSBandwidthController* legacy = LumoCreateBandwidthController(legacyKey);
  // The kind is fixed by whoever creates the key's controller first. Asking for the session-based
  // kind later returns the legacy object, and the cast below is how a caller finds out.
  EXPECT_EQ(LumoCreateBandwidthControllerFreshAPI(legacyKey), legacy);
  EXPECT_EQ(dynamic_cast<IQoSBandwidthControllerFreshAPI*>(legacy), nullptr);
  // Two releases, one for each creation with this key.
  legacy->Release();
  legacy->Release();
}

TEST_F(FreshApiServices, TheSessionTypeSetsTheSessionAndWhatTheContactIsAsked) {
  // Type 7 has no session of its own: it still registers, but is traced as type 0 with an empty
  // name and priority 0. The isSlides column is true for type 4 alone, although types 5 and 7 have
  // the lower bandwidth priority, so the question put to the contact does not follow from that
  // number.
  const struct {
    uint8_t type;
    const char* session;
    bool isSlides, isNotAudio;
  } cases[] = {
      {1, "1, session name audio_main, session id0, session bandwidth priority 4,", false, false},
      {2, "2, session name audio_slides, session id0, session bandwidth priority 3,", false, false},
      {3, "3, session name video_main, session id0, session bandwidth priority 1,", false, true},
      {4, "4, session name video_slides, session id0, session bandwidth priority 2,", true, true},
      {5, "5, session name gamestate, session id0, session bandwidth priority 0,", false, true},
      {7, "0, session name , session id0, session bandwidth priority 0,", false, true},
  };
  Initialize();
  for (const auto& c : cases) {
    const TraceCapture trace;
    ASSERT_EQ(Register(video, static_cast<SessionType>(c.type)), 0);
    // The pointer difference is the index of the case, so the ids run from 1 to 6. They keep
    // counting up although the service is unregistered after each case.
    EXPECT_EQ(video.id, static_cast<uint32_t>(&c - cases + 1));
    EXPECT_TRUE(trace.Has(c.session)) << c.session;
    EXPECT_EQ(video.lastQuestion.isLowestPriority, c.isSlides) << c.session;
    EXPECT_EQ(video.lastQuestion.isNotAudio, c.isNotAudio) << c.session;
    EXPECT_EQ(controller->UnregisterService(video.id), 0);
  }
}

TEST_F(FreshApiServices, ARefusedRegistrationLeavesNoService) {
  // The arguments are good, but nothing can be registered before Initialize.
  EXPECT_EQ(Register(video, SessionType::VideoMain), -1);
  Initialize();
  // The first of these two calls has no FEC policy, the second has nowhere to store the id. Both
  // are refused before the listener hears anything.
  EXPECT_EQ(controller->RegisterService(&video, &video, &video.id, 0, true, 0, 3, 1, nullptr, {}),
            -1);
  EXPECT_EQ(controller->RegisterService(&video, &video, nullptr, 0, true, 0, 3, 1, &kNoFec, {}),
            -1);
  EXPECT_EQ(video.callCount, 0U);

  // A value that no registration would give here, so that the reset to 0 by the failed one is
  // visible.
  video.id = 99;
  EXPECT_EQ(Register(video, SessionType::VideoMain, kInvalidFec), -1);
  EXPECT_EQ(video.id, 0U);
  EXPECT_EQ(controller->UnregisterService(1), -1);

  // The attempt with the invalid policy has used up id 1, so the next id is 2. Ids 2 to 17 make
  // sixteen registrations, and a seventeenth is refused. The same object serves for them all, with
  // its id overwritten each time.
  for (uint32_t id = 2; id <= 17; ++id) {
    ASSERT_EQ(Register(audio, SessionType::AudioMain), 0);
    EXPECT_EQ(audio.id, id);
  }
  EXPECT_EQ(Register(audio, SessionType::AudioMain), -1);
}

TEST_F(FreshApiServices, AServiceThatCannotBeStartedIsNotLeftRegistered) {
  StartAll();
  // The notice arrives while RegisterService is still running, and newcomer.id must already be
  // valid by then for this call to find the service. The invalid policy takes the session away, so
  // the registration around it has to fail, clear the id and forget id 4.
  newcomer.onNotice = Once([&] { controller->ReInitService(newcomer.id, &kInvalidFec, {}); });
  EXPECT_EQ(Register(newcomer, SessionType::GameState), -1);
  EXPECT_EQ(newcomer.id, 0U);
  EXPECT_EQ(controller->UnregisterService(4), -1);
}

TEST_F(FreshApiServices, RefusesAnUnknownServiceAndANullRecord) {
  NetworkMetric metric;
  const kovi::FecEncodeStats encoder;
  const FecFeedbackStats decoder;
  const kovi::LossBurstConfig dred;
  // The last two calls return nothing. For them it is enough that they come back without doing
  // harm.
  const auto expectUnknown = [&](uint32_t id) {
    EXPECT_EQ(controller->UnregisterService(id), -1);
    EXPECT_EQ(controller->PauseService(id), -1);
    EXPECT_EQ(controller->ResumeService(id), -1);
    EXPECT_EQ(controller->ReInitService(id, &kNoFec, {}), -1);
    EXPECT_EQ(controller->FeedbackNetworkMetrics(nowMs, id, &metric, 0), -1);
    EXPECT_EQ(controller->FeedbackDataSent(nowMs, id, 0, 100, false, false, false), -1);
    EXPECT_EQ(controller->NotifySendBlock(id), -1);
    EXPECT_EQ(controller->UpdateFecEncoderStatsFreshAPI(id, &encoder), -1);
    EXPECT_EQ(controller->UpdateFecFeedback(id, &decoder), -1);
    EXPECT_EQ(controller->SetMaxResilienceDelay(id, 100), -1);
    EXPECT_EQ(controller->SetMaxFecToRtpRatio(id, 1), -1);
    controller->SetDredConfig(id, &dred);
    controller->EnableKoviFreshAPIRTX(id, true);
  };
  // Checked twice: here before Initialize, when there are no services at all, and later with id 4,
  // the first one that StartAll leaves unused.
  expectUnknown(1);
  controller->TickKoviForMissingFeedback(nowMs);
  controller->ConfigureRobustRollback({});
  StartAll();
  expectUnknown(4);

  // The service is known from here on, so it is the null record that is refused. The two calls
  // that end the test show that the service still works afterwards.
  EXPECT_EQ(controller->FeedbackNetworkMetrics(nowMs, video.id, nullptr, 0), -1);
  EXPECT_EQ(controller->ReInitService(video.id, nullptr, {}), -1);
  EXPECT_EQ(controller->UpdateFecEncoderStatsFreshAPI(video.id, nullptr), -1);
  EXPECT_EQ(controller->UpdateFecFeedback(video.id, nullptr), -1);
  controller->SetDredConfig(video.id, nullptr);
  EXPECT_EQ(controller->UpdateFecFeedback(video.id, &decoder), 0);
  EXPECT_EQ(controller->NotifySendBlock(video.id), 0);
}

// One refused setting leaves four error lines, in this order: the lookup, the controller's method,
// the proxy, and the controller again with the result and the value it was given. The table holds
// the parts that differ; with a ratio of 0.5 the last line ends in ", ratio 0.5".
TEST_F(FreshApiServices, ASettingForAnUnknownServiceIsTracedAtEachStepThatRefusesIt) {
  const kovi::LossBurstConfig dred{.enabled = 1};
  const struct {
    std::function<void()> set;
    std::string name, proxyLine, tail;
  } cases[] = {
      {[&] { controller->SetDredConfig(9, &dred); }, "SetDredConfig",
       "SetDREDConfig invalid session id", ", enabled = 1"},
      {[&] { controller->SetMaxResilienceDelay(9, 250); }, "SetMaxResilienceDelay",
       "SetMaxResilienceDelay invalid session id", ", delay 250"},
      {[&] { controller->SetMaxFecToRtpRatio(9, 0.5f); }, "SetMaxFecToRtpRatio",
       "SetMaxFecToRtpRatio invalid session id ", ", ratio 0.5"},
      {[&] { controller->NotifySendBlock(9); }, "NotifySendBlock",
       "NotifySendBlock invalid session id", ""},
  };
  Initialize();
  const std::string ofController = "CQoSBandwidthControllerFreshAPI::";
  for (const auto& c : cases) {
    const TraceCapture trace(ZU_TRACE_ERROR);
    c.set();
    std::vector<std::string> messages;
    for (const auto& line : trace.Lines()) {
      // Cuts off the object's address, which differs from run to run. A line without that mark is
      // kept whole, since find then gives npos.
      messages.push_back(line.text.substr(0, line.text.find(" [this=")));
    }
    const std::vector<std::string> expected = {
        ofController + "GetSessionById error, serviceid 9 is not registered.",
        ofController + c.name + " error, serviceid 9 is not registered.",
        "CKoviFreshAPIProxy " + c.proxyLine, ofController + c.name + " error, ret -1" + c.tail};
    EXPECT_EQ(messages, expected);
  }
}

TEST_F(FreshApiServices, ReportsAServiceOnAnotherTransport) {
  Initialize();
  // The ratio is set beforehand to show that the query leaves it alone when there is nothing to
  // report.
  NetworkMetricStatsEx stats{.bandwidthEnoughRatio = 0.25f};
  // The first registration is not undone, so in the second round a UDP and a TCP service exist
  // side by side. One service on the other transport is enough for the mismatch to be reported.
  for (const bool isUdp : {true, false}) {
    EXPECT_EQ(controller->RegisterService(&video, &video, &video.id, 31, isUdp, 0, 3, kMaxBandwidth,
                                          &kNoFec, {}),
              0);
    EXPECT_TRUE(QoSGetNetworkMetricsEx(nowMs, stats, key));
    EXPECT_EQ(stats.transportModeMismatch, !isUdp);
    EXPECT_EQ(stats.bandwidthEnoughRatio, 0.25f);
  }
}

TEST_F(FreshApiServices, APausedServiceYieldsItsShareUntilItResumes) {
  StartOnShortBandwidth();
  EXPECT_EQ(controller->PauseService(slides.id), 0);
  // Video's own 42'000 and the 100'000 that slides gave up.
  EXPECT_EQ(Media(video), 142'000U);

  // Neither the refused feedback nor two more rounds of the others may reach a paused listener.
  const uint32_t calls = slides.callCount;
  EXPECT_EQ(Feed(slides), -1);
  Run(2);
  EXPECT_EQ(slides.callCount, calls);

  EXPECT_EQ(controller->ResumeService(slides.id), 0);
  EXPECT_EQ(Media(video), 42'000U);
  EXPECT_EQ(Feed(slides), 0);
}

TEST_F(FreshApiServices, AReInitialisedServiceHasItsNewPolicyAndGetsItsLimitAgain) {
  StartOnShortBandwidth();
  EXPECT_EQ(controller->ReInitService(slides.id, &kStaticFec, {}), 0);
  EXPECT_EQ(slides.lastEvent.fecConfig.value.kind, kovi::FecConfigKind::Static);

  EXPECT_EQ(controller->ReInitService(slides.id, &kNoFec, {}), 0);
  EXPECT_EQ(slides.lastEvent.event.fec_enable, 0);
  // The new session begins above the limit that the old one had been given. The service's own next
  // feedback brings it back to 100'000, so the order of these three checks matters.
  EXPECT_GT(Media(slides), 100'000U);
  EXPECT_EQ(Feed(slides), 0);
  EXPECT_EQ(Media(slides), 100'000U);
}

TEST_F(FreshApiServices, APausedServiceStaysStoppedThroughReInitialisation) {
  StartOnShortBandwidth();
  controller->PauseService(slides.id);
  EXPECT_EQ(controller->ReInitService(slides.id, &kStaticFec, {}), 0);
  // Had the re-initialisation started the session, slides would have taken their share back and
  // video would be at 42'000 again.
  EXPECT_EQ(Media(video), 142'000U);

  EXPECT_EQ(controller->ResumeService(slides.id), 0);
  // The policy handed over during the pause is not lost: it takes effect on resuming.
  EXPECT_EQ(slides.lastEvent.event.fec_enable, 1);
}

// A failed re-initialisation leaves the service registered but without a session, and its session
// id goes to the next one to register. Later calls for slides must therefore not reach the
// newcomer's session through the old id, whether slides recover first or are unregistered as they
// are.
TEST_F(FreshApiServices, AServiceWithoutASessionLeavesAloneWhoeverGotItsId) {
  for (const bool recovers : {true, false}) {
    // A new controller for each round, so that ids and sessions start afresh.
    Create();
    StartAll();
    EXPECT_EQ(controller->ReInitService(slides.id, &kInvalidFec, {}), -1);
    ASSERT_EQ(Register(newcomer, SessionType::GameState), 0);

    EXPECT_EQ(Feed(slides), -1);
    EXPECT_EQ(controller->PauseService(slides.id), -1);
    EXPECT_EQ(controller->ResumeService(slides.id), -1);
    if (recovers) {
      EXPECT_EQ(controller->ReInitService(slides.id, &kNoFec, {}), 0);
      EXPECT_EQ(Feed(slides), 0);
    }
    // Succeeds in both rounds, as the service itself stayed registered after losing its session.
    EXPECT_EQ(controller->UnregisterService(slides.id), 0);

    // The new demand can reach Media only through a living session. If the calls for slides had
    // ended the newcomer's session, its figure would stay behind.
    newcomer.demand.mediaRtp += 1'000;
    Run(1);
    EXPECT_EQ(Media(newcomer), newcomer.demand.mediaRtp);
  }
}

TEST_F(FreshApiServices, AListenerMayReplaceItsOwnServiceInTheMiddleOfItsFeedback) {
  StartOnShortBandwidth();
  uint32_t calls = 0;
  // Not wrapped in Once: a second notice would try to unregister the service again and fail the
  // expectation. The count is taken last, so any later call to slides shows up in the comparison
  // after Run.
  slides.onNotice = [&] {
    EXPECT_EQ(controller->UnregisterService(slides.id), 0);
    EXPECT_EQ(Register(newcomer, SessionType::GameState), 0);
    calls = slides.callCount;
  };
  // Halving the demand is what makes the feedback produce a notice. Feed then returns -1, since
  // the service it was called for is gone by the time it finishes.
  slides.demand.mediaRtp = 50'000;
  EXPECT_EQ(Feed(slides), -1);

  Run(1);
  EXPECT_EQ(slides.callCount, calls);
  EXPECT_EQ(Feed(newcomer), 0);
}

TEST_F(FreshApiServices, AnotherListenerMayTakeTheIdThatAServiceIsJustGivingUp) {
  // Both ways end the session of slides, which raises video's share and so calls video's listener
  // in the middle of the operation.
  const std::function<int32_t()> endings[] = {
      [&] { return controller->UnregisterService(slides.id); },
      [&] { return controller->ReInitService(slides.id, &kNoFec, {}); },
  };
  for (const auto& endSession : endings) {
    Create();
    StartOnShortBandwidth();
    // The newcomer outlives the round, so its count has to start at 0 for the assertion below to
    // prove that it was started this time.
    newcomer.noticeCount = 0;
    // Registers while slides are still on their way out. Whatever is left to do for slides must
    // not touch the session that has just taken over their id.
    video.onNotice = Once([&] { Register(newcomer, SessionType::AudioSlides); });
    EXPECT_EQ(endSession(), 0);
    ASSERT_GT(newcomer.noticeCount, 0U);

    newcomer.demand.mediaRtp += 1'000;
    EXPECT_EQ(Feed(newcomer), 0);
    EXPECT_EQ(Media(newcomer), newcomer.demand.mediaRtp);
  }
}

TEST_F(FreshApiServices, ASessionWhoseEndIsReportedAsAFailureHasGivenUpItsIdAllTheSame) {
  StartOnShortBandwidth();
  // The exception leaves the listener while the old session of slides is being ended. It comes out
  // of ReInitService as -1 and not as an exception.
  video.onNotice = Once([] { throw std::system_error(make_error_code(std::errc::io_error)); });
  EXPECT_EQ(controller->ReInitService(slides.id, &kNoFec, {}), -1);

  ASSERT_EQ(Register(newcomer, SessionType::GameState), 0);
  // Slides are still registered, so this succeeds, but it must not end the newcomer's session, as
  // the feedback after it shows.
  EXPECT_EQ(controller->UnregisterService(slides.id), 0);
  EXPECT_EQ(Feed(newcomer), 0);
}

TEST_F(FreshApiServices, AServiceThatIsRemovedWhileOthersAreMarkedForSharingIsPassedOver) {
  StartOnShortBandwidth();
  slides.demand.wantsBoost = true;
  video.demand.boost = 200'000;
  Run(1);

  // The first events to follow are those of the slides' mark, and audio has news among them.
  const TraceCapture trace(ZU_TRACE_ERROR);
  controller->NotifyBandwidthEvent(/*session=*/2, {}, &nowMs);
  // Video is removed while the controller is still going through the services it has marked. It
  // looks video up by id 1, finds nothing, traces that once and carries on, and the feedback for
  // slides still succeeds.
  audio.onNotice = Once([&] { controller->UnregisterService(video.id); });
  EXPECT_EQ(Feed(slides), 0);
  ASSERT_EQ(trace.Lines().size(), 1U);
  EXPECT_TRUE(trace.Has("GetSessionById error, serviceid 1 is not registered."));
}

TEST_F(FreshApiServices, WhatACallbackDoesToAServiceOutlastsTheOperationAroundIt) {
  StartOnShortBandwidth();
  // The inner call comes later than the outer one, so its policy has to win: fec_enable ends as 1
  // although the outer call asked for no FEC.
  video.onNotice = Once([&] { controller->ReInitService(slides.id, &kStaticFec, {}); });
  EXPECT_EQ(controller->ReInitService(slides.id, &kNoFec, {}), 0);
  EXPECT_EQ(slides.lastEvent.event.fec_enable, 1);

  // Pausing calls slides' own listener, which resumes at once. PauseService reports success, yet
  // the service must be found running afterwards.
  slides.onCall = Once([&] { controller->ResumeService(slides.id); });
  EXPECT_EQ(controller->PauseService(slides.id), 0);
  EXPECT_EQ(Feed(slides), 0);

  // Here the service disappears under the operation, which therefore fails, and video receives the
  // share of 100'000.
  video.onNotice = Once([&] { controller->UnregisterService(slides.id); });
  EXPECT_EQ(controller->ReInitService(slides.id, &kNoFec, {}), -1);
  EXPECT_EQ(Media(video), 142'000U);

  // The registration succeeds, but the newcomer ends up paused and takes nothing, so video keeps
  // its 142'000.
  newcomer.onNotice = Once([&] { controller->PauseService(newcomer.id); });
  EXPECT_EQ(Register(newcomer, SessionType::AudioSlides), 0);
  EXPECT_EQ(Media(video), 142'000U);
}

TEST_F(FreshApiServices, NobodyIsCalledOnceAListenerHasReleasedTheController) {
  StartOnShortBandwidth();
  const auto countCalls = [&] { return audio.callCount + slides.callCount + video.callCount; };
  uint32_t calls = 0;
  video.onNotice = [&] {
    // The controller is released while its own Feed is still on the stack. Nobody may be called
    // from here on, not even those whose share had changed in the same pass.
    controller.reset();
    calls = countCalls();
  };
  const TraceCapture trace;
  slides.demand.mediaRtp = 50'000;
  Feed(slides);
  EXPECT_EQ(countCalls(), calls);
  // The destructor has run exactly once by the time Feed has returned.
  EXPECT_EQ(trace.Count("~CQoSBandwidthControllerFreshAPI."), 1U);
}

TEST_F(FreshApiServices, ThreadsAndTheStoreEnterTheCallOneAtATime) {
  StartAll();
  std::atomic<uint32_t> failures = 0;
  const auto live = [&](SessionType type) {
    ozuStore::OzuConfigHelper store(ozuStore::kNoCallId);
    for (uint32_t round = 0; round < 200; ++round) {
      // The service lives for one round only, so it must be unregistered before the round ends. At
      // most four of these exist beside the three of StartAll, well below the sixteen that fit.
      FakeMediaService service({.min = 1'000, .required = 20'000 + round});
      // Comes back into the controller from inside a callback, while the other threads are waiting
      // to get in.
      service.onNotice = [&] { controller->NotifySendBlock(service.id); };
      // A braced list is evaluated from left to right, unlike the arguments of a function. The
      // order matters: the calls need the id that registration writes, and unregistering must come
      // last.
      const int32_t results[] = {
          controller->RegisterService(&service, &service, &service.id, 0, true, 0,
                                      static_cast<uint8_t>(type), kMaxBandwidth, &kNoFec, {}),
          controller->FeedbackDataSent(nowMs, service.id, 0, 1000, false, false, false),
          Feed(service),
          controller->PauseService(service.id),
          controller->ReInitService(service.id, &kStaticFec, {}),
          controller->ResumeService(service.id),
          controller->SetMaxResilienceDelay(service.id, round),
          controller->UnregisterService(service.id)};
      for (const int32_t result : results) failures += result != 0;
      controller->TickKoviForMissingFeedback(nowMs);
      // Setting this key asks the controller for its metrics, so calls also arrive from the
      // store's side.
      store.SetOzuConfig("Metrics_trigger_evaluated_bw", ConfigData("1"),
                         ozuStore::OzuConfigGroup::Metrics, false, false);
    }
  };
  std::vector<std::thread> threads;
  for (const SessionType type : {SessionType::AudioMain, SessionType::VideoMain,
                                 SessionType::VideoSlides, SessionType::GameState}) {
    threads.emplace_back(live, type);
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0U);
}

}  // namespace
}  // namespace lumo::test
