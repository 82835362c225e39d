/*
 * Checks small helpers that don't depend on each other: timers, message blocks, a function tracer,
 * configuration values and a mutex for a single thread. Misuse is expected to leave an error code,
 * an assertion or a trace behind while the test runs on. The mock clock and the assertion count
 * are shared by the whole process, so a timer test sets the clock before it measures, and
 * assertions are counted as a difference from the start of the test.
 */
#include <thread>

#include <gmock/gmock.h>

#include <lumo/timer_fact.h>
#include <zu/config_data.h>
#include <zu/message_block.h>
#include <zu/result.h>
#include <zu/tracers.h>

#include "support/trace_capture.h"

namespace lumo {
namespace {

using testing::ElementsAre;
using testing::Field;
using testing::FieldsAre;
using Line = test::TraceCapture::Line;

TEST(TimerFact, CutsBothEndsToItsUnitOnTheMockClock) {
  // Set through one policy and read through another: the mock time is common to them.
  timer_fact<tick_policy>::MockNow(5'999'999);
  const timer_fact<low_tick_policy> watch;
  timer_fact<tick_policy>::MockNow(7'000'000);
  EXPECT_EQ(watch.latest_tag(), 5'999'999);
  EXPECT_EQ(watch.elapsed(), 1'000'001);
  // Both ends are cut to the unit before they are subtracted: 7000 - 5999 = 1001 ms and 7 - 5 = 2
  // s, although little more than one second has passed. Reaching a limit exactly counts as
  // overtime.
  EXPECT_EQ(watch.elapsed_mills(), 1001);
  EXPECT_EQ(watch.elapsed_sec(), 2);
  EXPECT_TRUE(watch.overtime_mills(1001));
  EXPECT_FALSE(watch.overtime_sec(3));

  // Back to the real clock. Its reading has to lie between two direct ones, and equal values are
  // fine on a coarse clock.
  timer_fact<tick_policy>::MockNow(timer_fact<tick_policy>::kMockTimeDisabled);
  const int64_t before = timer_policy::now();
  const auto now = static_cast<int64_t>(timer_fact<timer_policy>::now());
  EXPECT_TRUE(before <= now && now <= timer_policy::now());
}

TEST(TimerFact, TakesAStartInTheFutureForAWrapOnlyWhenThatIsBelievable) {
  set_mock_time(100);
  // A start 50 before the maximum with the clock at 100 is taken for a wrap: 50 + 100 = 150. A
  // start of 200 would mean almost a full cycle, so the elapsed time is 0 instead.
  EXPECT_EQ(timer_fact<tick_policy>(tick_policy::max_time_value() - 50).elapsed(), 150);
  EXPECT_EQ(timer_fact<tick_policy>(200).elapsed(), 0);
}

TEST(MessageBlock, MovesItsPointersOnlyWithinTheData) {
  const test::TraceCapture trace;
  // A refused move leaves the pointers alone. Writing fills all 10 and reading moves to 4; going
  // back by 7 would put the write pointer at 3, behind the read pointer, but back by 1 gives 9.
  // That leaves 9 - 4 = 5 to read and 1 free.
  CZuMessageBlock block(new CZuDataBlock(10));
  EXPECT_EQ(block.AdvanceTopLevelWritePtr(10), ZU_OK);
  EXPECT_EQ(block.AdvanceTopLevelWritePtr(1), ZU_ERROR_NOT_ENOUGH);
  EXPECT_EQ(block.AdvanceTopLevelReadPtr(4), ZU_OK);
  EXPECT_EQ(block.RetreatTopLevelWritePtr(7), ZU_ERROR_NOT_ENOUGH);
  EXPECT_EQ(block.RetreatTopLevelWritePtr(1), ZU_OK);
  EXPECT_EQ(block.AdvanceTopLevelReadPtr(6), ZU_ERROR_NOT_ENOUGH);
  EXPECT_EQ(block.GetTopLevelLength(), 5U);
  EXPECT_EQ(block.GetTopLevelSpace(), 1U);
  EXPECT_EQ(trace.Count("Assert failed: "), 3U);
}

TEST(MessageBlock, AssertsAndFailsWhenLocked) {
  const test::TraceCapture trace;
  const uint32_t assertionsBefore = zu::AssertionCount();
  CZuMessageBlock block(new CZuDataBlock(10));
  // A write lock refuses even a move by 0 but still allows reading, which has a lock of its own.
  block.LockWriting();
  EXPECT_EQ(block.AdvanceTopLevelWritePtr(0), ZU_ERROR_FAILURE);
  EXPECT_NE(block.GetTopLevelReadPtr(), nullptr);
  block.LockReading();
  EXPECT_EQ(block.GetTopLevelReadPtr(), nullptr);

  EXPECT_EQ(zu::AssertionCount() - assertionsBefore, 2U);
  // The text is compared whole, with the number and the condition in it, so a change to either in
  // the message block breaks this test.
  EXPECT_THAT(
      trace.Lines(),
      ElementsAre(
          FieldsAre(0, testing::HasSubstr("lumo"),
                    "ZuMessageBlock:310 Assert failed: ZU_BIT_DISABLED(m_Flag, WRITE_LOCKED)"),
          Field(&Line::text,
                "ZuMessageBlock:298 Assert failed: ZU_BIT_DISABLED(m_Flag, READ_LOCKED)")));
}

TEST(FuncTracer, TracesEnterAndLeave) {
  const test::TraceCapture trace(ZU_TRACE_INFO);
  { const CZuT120FuncTracer tracer("Engine", "Join"); }
  // The leave line is written when the tracer is destroyed, so its inner scope has to end before
  // the lines are compared.
  EXPECT_THAT(trace.Lines(), ElementsAre(FieldsAre(2, "Engine", "Enter Join"),
                                         FieldsAre(2, "Engine", "Leave Join")));
}

TEST(ConfigData, CopiesOutOnlyToABufferOfItsLength) {
  const ConfigData value("abc", 3);
  char buffer[] = "....";
  // A length above the value's is refused as well, and nothing is written. With the exact length
  // no terminator is added, so the fourth dot survives.
  EXPECT_FALSE(value.CopyBufferTo(buffer, 4));
  EXPECT_STREQ(buffer, "....");
  EXPECT_TRUE(value.CopyBufferTo(buffer, 3));
  EXPECT_STREQ(buffer, "abc.");
}

TEST(SingleThreadMutex, AssertsOnASecondThread) {
  CZuMutexNullSingleThread mutex;
  const uint32_t assertionsBefore = zu::AssertionCount();
  EXPECT_EQ(mutex.Lock(), ZU_OK);
  // Unlocking on another thread still returns ZU_OK; only the assertion count gives it away. The
  // join makes sure the count is read after the unlock.
  std::thread([&] { EXPECT_EQ(mutex.UnLock(), ZU_OK); }).join();
  EXPECT_EQ(zu::AssertionCount() - assertionsBefore, 1U);
}

}  // namespace
}  // namespace lumo
