/*
 * Feeds byte counts with millisecond ticks to a rate meter and checks the bytes per second it
 * answers for a later tick. Several cases start just below the largest 32-bit tick, because ages
 * must come out right across the wrap.
 */
#include "foundations/rate_meter.h"

#include <gtest/gtest.h>

#include "support/trace_capture.h"

namespace kovi {
namespace {

TEST(RateMeter, AgesOneMeasurementOutOfItsWindow) {
  // At age 51 the rate is 1200 × 1000 / 51 = 23529. Up to age 50 the same bytes count as if spread
  // over 100 ms.
  const struct {
    uint32_t ageMs, rate;
  } cases[] = {{0, 12000}, {50, 12000}, {51, 23529}, {109, 11009}, {110, 0}};
  for (const uint32_t startMs : {1000U, UINT32_MAX - 5}) {
    CRateMeter meter(0.109f);
    meter.measure(1200, startMs);
    for (const auto& c : cases) EXPECT_EQ(meter.getRate(startMs + c.ageMs), c.rate) << c.ageMs;
  }
}

TEST(RateMeter, OpensABucketOnlyOnceItsSpanHasPassed) {
  // At 10 ms apart, 0 and 10 share a bucket and 20 opens the next. At 115 only that one is young
  // enough: its 200 bytes less its first 100, over the 95 ms since it opened.
  CRateMeter meter(0);
  for (const uint32_t ms : {0U, 10U, 20U, 30U}) meter.measure(100, ms);
  EXPECT_EQ(meter.getRate(115), 1052U);
  EXPECT_EQ(meter.getRate(30), 4000U);
}

TEST(RateMeter, MeasuresASteadyStreamAcrossTheClockWrap) {
  for (const uint32_t startMs : {0U, UINT32_MAX - 500}) {
    CRateMeter meter(1.0f);
    // 100 samples carry 10000 bytes; less the first 100, over 1000 ms, that is 9900.
    for (uint32_t ms = 0; ms < 1000; ms += 10) meter.measure(100, startMs + ms);
    EXPECT_EQ(meter.getRate(startMs + 1000), 9900U);
  }
}

TEST(RateMeter, HidesABucketOpenedByNothingAndSaturates) {
  CRateMeter meter(0);
  meter.measure(0, 0);
  meter.measure(500, 10);
  EXPECT_EQ(meter.getRate(10), 0U);
  meter.measure(UINT32_MAX, 20);
  meter.measure(2, 20);
  EXPECT_EQ(meter.getRate(20), UINT32_MAX);
}

TEST(RateMeter, StartsOverWhenTimeGoesBack) {
  const lumo::test::TraceCapture trace(ZU_TRACE_WARNING);
  CRateMeter meter(1.0f);
  meter.measure(700, 4800);
  meter.measure(700, 6000);
  meter.measure(300, 5000);
  // The 700 bytes from 4800 would still be inside the window, yet the rollback drops them too.
  EXPECT_EQ(meter.getRate(5000), 300U);
  EXPECT_EQ(trace.Count("CRateMeter::measure, time rollback, record_ts = 6000, ts = 5000"), 1U);
}

}  // namespace
}  // namespace kovi
