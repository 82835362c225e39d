/*
 * Checks the number conversions, saturating sums and tick timers at the edges of their ranges,
 * where plain casts would be undefined and plain sums would overflow or wrap.
 */
#include "foundations/arithmetic.h"

#include <cmath>

#include <gtest/gtest.h>

#include <lumo/timer_fact.h>

#include "foundations/tick_timer.h"

namespace lumo {
namespace {

TEST(Arithmetic, ConversionsTruncateAndSaturate) {
  // Fractions are cut toward zero, NaN becomes 0, and anything out of range becomes the nearest
  // limit. 2^31 still fits the unsigned type but is one too many for the signed one.
  const struct {
    float value;
    uint32_t asUnsigned;
    int32_t asSigned;
  } cases[] = {
      {2.9f, 2, 2},
      {-2.9f, 0, -2},
      {NAN, 0, 0},
      {0x1p31f, 0x80000000, INT32_MAX},
      {0x1p32f, UINT32_MAX, INT32_MAX},
      {-0x1p31f, 0, INT32_MIN},
      {INFINITY, UINT32_MAX, INT32_MAX},
      {-INFINITY, 0, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaturateCast<uint32_t>(c.value), c.asUnsigned) << c.value;
    EXPECT_EQ(SaturateCast<int32_t>(c.value), c.asSigned) << c.value;
  }
  EXPECT_EQ(SaturateCast<int64_t>(0x1p63), INT64_MAX);
  EXPECT_EQ(SaturateCast<uint8_t>(256), 255);
  EXPECT_EQ(SaturateCast<uint32_t>(-1), 0U);
}

TEST(Arithmetic, RatesSaturateAndCountersWrap) {
  EXPECT_EQ(SaturatingAdd(UINT32_MAX - 1, 2), UINT32_MAX);
  EXPECT_EQ(SaturatingSub(1U, 2), 0U);
  EXPECT_EQ(SaturatingAdd(INT64_MIN + 1, -2), INT64_MIN);
  EXPECT_EQ(SaturatingSub(int64_t{0}, INT64_MIN), INT64_MAX);
  // 2^29 bytes are 2^32 bits, one more than fits.
  EXPECT_EQ(BytesToBits(0x20000000), UINT32_MAX);
  EXPECT_EQ(Scale(100000, 0.95f), 95000U);
  EXPECT_EQ(ClampRatio(NAN), 0);
  EXPECT_EQ(ClampRatio(1.5f), 1);
  // Counters are compared by the shorter way round: from 65533 to 5 is 8 steps across the wrap.
  EXPECT_EQ(WrappingDiff(uint16_t{5}, 65533), 8);
  EXPECT_EQ(WrappingDiff(UINT32_MAX, 3), -4);
}

TEST(TickTimer, IsLongOverdueUntilStarted) {
  const tick_timer timer;
  EXPECT_EQ(timer.elapsed_mills(5), UINT32_MAX);
  EXPECT_TRUE(timer.overtime_mills(5, UINT32_MAX));
  EXPECT_TRUE(timer.overtime_sec(5, 4294967));
  // 4294967 s is 4294967000 ms and still within UINT32_MAX. One second more is beyond it, and must
  // not wrap to a small number of milliseconds.
  EXPECT_FALSE(timer.overtime_sec(5, 4294968));
}

TEST(TickTimer, MeasuresAcrossTheClockWrap) {
  // The second row is a clock that returns to 0 after 0x7FFFFFFF, the third one that uses all 32
  // bits. Both give the short distance.
  const struct {
    uint32_t start, now, elapsed;
  } cases[] = {
      {0x7FFFFFF0, 0x80000010, 32},
      {0x7FFFFFF0, 0x00000010, 32},
      {0xFFFFFFFF, 0x00000009, 10},
  };
  for (const auto& c : cases) {
    tick_timer timer;
    timer.start(c.start);
    EXPECT_EQ(timer.elapsed_mills(c.now), c.elapsed) << "start " << c.start;
    EXPECT_TRUE(timer.overtime_mills(c.now, c.elapsed));
    EXPECT_FALSE(timer.overtime_mills(c.now, c.elapsed + 1));
  }
}

TEST(TimerFact, HoldsTheTimeSinceAStartFarInThePastToTheLongest) {
  set_mock_time(100);
  const timer_fact<tick_policy> watch(INT64_MIN);
  // 100 - INT64_MIN does not fit into 64 bits, so the result stops at the maximum.
  EXPECT_EQ(watch.elapsed(), INT64_MAX);
  EXPECT_TRUE(watch.overtime(INT64_MAX));
  // In whole milliseconds both ends are in range: 0 - INT64_MIN / 1000.
  EXPECT_EQ(watch.elapsed_mills(), 9'223'372'036'854'775);
  // The mock time outlives this test, so it is taken back for the tests that follow.
  set_mock_time(ZU_NO_MOCK_TIME);
}

}  // namespace
}  // namespace lumo
