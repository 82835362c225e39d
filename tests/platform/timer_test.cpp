/*
 * Runs timers against a mock clock, so minutes pass at once and firing times are exact. A sink
 * counts its callbacks and may run an action inside them, which lets the tests cancel, rearm or
 * destroy a timer at a delicate moment. Two tests also use the real clock.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <zu/clock.h>
#include <zu/result.h>
#include <zu/threading.h>
#include <zu/timer.h>

namespace {

struct CountingSink : CZuTimerWrapperIDSink {
  void OnTimer(CZuTimerWrapperID* /*timer*/) override {
    if (action) action();
    ++count;
  }

  std::function<void()> action;
  std::atomic<int> count = 0;
};

void MoveClockTo(uint64_t seconds) {
  set_mock_time(seconds * 1'000'000);
  // Waits until the callbacks that fell due have run, so counts can be compared straight after a
  // move.
  zu::WaitForDueTimers();
}

TEST(Timer, FollowsTheMockClockForItsCount) {
  MoveClockTo(100);
  CountingSink repeating, twice;
  CZuTimerWrapperID first, second;
  first.Schedule(&repeating, CZuTimeValue(60, 0), 0);
  second.Schedule(&twice, CZuTimeValue(60, 0), 2);

  const struct {
    uint64_t seconds;
    int repeating, twice;
  } steps[] = {{159, 0, 0}, {160, 1, 1}, {219, 1, 1}, {225, 2, 2}, {280, 3, 2}, {1000, 4, 2}};
  for (const auto& step : steps) {
    MoveClockTo(step.seconds);
    EXPECT_EQ(repeating.count, step.repeating) << "at " << step.seconds;
    EXPECT_EQ(twice.count, step.twice) << "at " << step.seconds;
  }

  first.Cancel(false);
  MoveClockTo(2000);
  EXPECT_EQ(repeating.count, 4);
}

TEST(Timer, FiresOnAThreadOfItsOwnOnTheRealClock) {
  ThreadWaiter fired;
  std::thread::id firedOn;
  CountingSink sink;
  sink.action = [&] {
    firedOn = std::this_thread::get_id();
    fired.Signal();
  };
  CZuTimerWrapperID timer;
  EXPECT_EQ(timer.Schedule(nullptr, CZuTimeValue(1, 0), 1), ZU_ERROR_FAILURE);
  EXPECT_EQ(timer.Schedule(&sink, CZuTimeValue(0, 0), 1), ZU_ERROR_FAILURE);
  ASSERT_EQ(timer.Schedule(&sink, CZuTimeValue(0, 1000), 1), ZU_OK);
  fired.Wait();
  EXPECT_NE(firedOn, std::this_thread::get_id());
}

TEST(Timer, CarriesOnWhenTheMockClockStepsBackOrIsCleared) {
  MoveClockTo(100);
  ThreadWaiter fired;
  CountingSink sink;
  sink.action = [&] { fired.Signal(); };
  CZuTimerWrapperID timer;
  // The moves to 130 and from 0 to 30 add up to 60 seconds, and the step back takes nothing away.
  // Only the small rest is still open, and it runs out on the real clock.
  timer.Schedule(&sink, CZuTimeValue(60, 1000), 1);
  MoveClockTo(130);
  MoveClockTo(0);
  MoveClockTo(30);
  EXPECT_EQ(sink.count, 0);

  set_mock_time(ZU_NO_MOCK_TIME);
  fired.Wait();
}

TEST(Timer, MayBeDestroyedByItsOwnSink) {
  MoveClockTo(0);
  CountingSink sink;
  std::optional<CZuTimerWrapperID> timer(std::in_place);
  sink.action = [&] { timer.reset(); };
  timer->Schedule(&sink, CZuTimeValue(1, 0), 0);
  MoveClockTo(1);
  MoveClockTo(2);
  EXPECT_EQ(sink.count, 1);
}

TEST(Timer, OnlyAWaitingCancelOutlastsTheCallbackAndItsRearming) {
  MoveClockTo(0);
  ThreadWaiter entered, mayLeave;
  CountingSink sink;
  CZuTimerWrapperID timer;
  sink.action = [&] {
    entered.Signal();
    mayLeave.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.Schedule(&sink, CZuTimeValue(1, 0), 0);
  };
  timer.Schedule(&sink, CZuTimeValue(1, 0), 0);
  // MoveClockTo would hang here, waiting for a callback that itself waits for mayLeave.
  set_mock_time(1'000'000);
  entered.Wait();

  // Returns while the callback is still running, which then rearms the timer. The waiting Cancel
  // must outlast both, or the move to 10 would count again.
  timer.Cancel(false);
  mayLeave.Signal();
  timer.Cancel(true);
  EXPECT_EQ(sink.count, 1);
  MoveClockTo(10);
  EXPECT_EQ(sink.count, 1);
}

}  // namespace
