// Callbacks that come back into the controller, and the end of a controller that is busy.

#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "legacy_call.h"
#include "support/default_options.h"

namespace lumo {
namespace {

using test::FakeMediaService;
using test::LegacyCall;

/// Takes a call through everything that calls the engine, for as long as it has a controller.
void RunEveryCallback(LegacyCall& call) {
  const std::function<void()> steps[] = {
      [&] { call.controller->Initialize(true, 0, true, false, false); },
      [&] { call.Register(call.video, 12); },
      [&] { call.Register(call.audio, 0); },
      [&] { call.Register(call.slides, 5); },
      [&] { call.Round(); },
      [&] { call.controller->PauseService(call.audio.id); },
      [&] { call.controller->ResumeService(call.audio.id); },
      [&] { call.controller->UnregisterService(call.slides.id); },
      [&] { call.capacity = 50'000; },
      [&] { call.Round(); },
  };
  for (const auto& step : steps) {
    // An earlier step may have released the controller from inside a callback, and the steps after
    // it are then skipped.
    if (call.controller != nullptr) step();
  }
}

/// Runs `act` inside the audio service's first callback, then in a new call inside its second, and
/// so on through all of them.
void InEveryCallback(const std::function<void(LegacyCall&)>& act,
                     const std::function<void(LegacyCall&, uint32_t)>& check) {
  // A new call for each position, so that `act` always meets a controller without earlier
  // interference. The loop ends at the first position that the audio service never reaches.
  for (uint32_t nth = 1;; ++nth) {
    LegacyCall call;
    call.audio.onCall = [&] {
      if (call.audio.callCount == nth) act(call);
    };
    RunEveryCallback(call);
    if (call.audio.callCount < nth) {
      // Guards against an empty test: if the steps caused hardly any callbacks, the loop would end
      // early and prove little.
      EXPECT_GT(nth, 40U);
      return;
    }
    check(call, nth);
  }
}

TEST(LegacyCallbacks, MayReleaseTheControllerAndAreThenTheLast) {
  const auto allCalls = [](const LegacyCall& call) {
    return call.audio.callCount + call.slides.callCount + call.video.callCount;
  };
  uint32_t callsAtRelease = 0;
  InEveryCallback(
      [&](LegacyCall& call) {
        call.Release();
        callsAtRelease = allCalls(call);
      },
      [&](LegacyCall& call, uint32_t nth) { EXPECT_EQ(allCalls(call), callsAtRelease) << nth; });
}

TEST(LegacyCallbacks, MayUnregisterTheirOwnServiceAndAreThenTheLast) {
  bool isUnregistered = false;
  InEveryCallback(
      [&](LegacyCall& call) {
        // Refusal is allowed at some positions. The check then demands both directions: after a
        // success this callback was the last, after a refusal more must have followed.
        isUnregistered = call.controller->UnregisterService(call.audio.id) == 0;
      },
      [&](LegacyCall& call, uint32_t nth) {
        EXPECT_EQ(call.audio.callCount == nth, isUnregistered) << nth;
        call.Run(10);  // A downgrade resets every monitor that the evaluator still knows.
      });
}

TEST(LegacyCallbacks, LeaveNobodyWithAnOutdatedShare) {
  LegacyCall call;
  call.Start();
  call.Run(3);
  // Pauses slides while the new shares are being handed out. The flag keeps this to the first
  // notice, as the pause itself leads to another distribution.
  call.audio.onNotice = [&, isFirst = true]() mutable {
    if (std::exchange(isFirst, false)) call.controller->PauseService(call.slides.id);
  };
  const uint32_t slidesNotices = call.slides.noticeCount;
  call.Round();
  // Slides were still to be told when they were paused, so their old notice must be dropped. Video
  // gets all that audio's 7500 leaves.
  EXPECT_EQ(call.slides.noticeCount, slidesNotices);
  EXPECT_EQ(call.video.lastAllocation.allocated, call.Total() - 7500);
}

TEST(LegacyCallbacks, CannotBringBackAServiceThatIsBeingUnregistered) {
  LegacyCall call;
  call.Start();
  call.audio.onNotice = [&] {
    // Unregistering slides gives audio news while the removal is still under way. From then on the
    // id counts as unknown, so both calls are refused and the outer one still succeeds.
    EXPECT_EQ(call.controller->ResumeService(call.slides.id), -1);
    EXPECT_EQ(call.controller->UnregisterService(call.slides.id), -1);
  };
  EXPECT_EQ(call.controller->UnregisterService(call.slides.id), 0);
}

TEST(LegacyCallbacks, HoldUpNeitherTheSendPathNorTheManager) {
  // Declared before the call, so it is destroyed after it.
  const test::DefaultOptionsGuard guard;
  LegacyCall call;
  call.Start();
  call.audio.onNotice = [&] {
    // The callback waits for this thread. If the controller held a lock during callbacks that
    // sending, setting options or creating by key also need, the join would never return.
    std::thread([&] {
      EXPECT_EQ(
          call.controller->FeedbackDataSent(call.nowMs, call.audio.id, 0, 1, false, false, false),
          0);
      test::SetOption(QOS_OPT_BANDWIDTH, uint32_t{50'000});
      test::SetOption(QOS_OPT_PAIR_PARAM_B, uint32_t{1});
      LumoCreateBandwidthController(call.key)->Release();
    }).join();
  };
  call.Run(1);
  EXPECT_EQ(call.Total(), 50'000U);
}

}  // namespace
}  // namespace lumo
