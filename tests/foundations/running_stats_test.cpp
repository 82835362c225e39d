#include "foundations/running_stats.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(RunningStats, IsExactForAFewSamplesAndZeroAfterAReset) {
  CRunningStats stats;
  stats.Push(3);
  EXPECT_EQ(stats.StandardDeviation(), 0);
  for (const double sample : {1, 4, 2}) stats.Push(sample);
  EXPECT_EQ(stats.Median(), 2.5);
  EXPECT_EQ(stats.Max(), 4);
  EXPECT_EQ(stats.Last(), 2);
  EXPECT_DOUBLE_EQ(stats.Mean(), 2.5);
  EXPECT_DOUBLE_EQ(stats.StandardDeviation(), std::sqrt(5.0 / 3));

  stats.Reset();
  EXPECT_FALSE(stats.HasValue());
  EXPECT_EQ(stats.Median(), 0);
  EXPECT_EQ(stats.Max(), 0);
}

TEST(RunningStats, MovesAMarkerAlongTheParabola) {
  CRunningStats stats;
  for (int sample = 1; sample <= 21; ++sample) stats.Push(sample);
  stats.Push(22);
  EXPECT_EQ(stats.Max(), 22);
  EXPECT_EQ(stats.Quantiles()[19], 20);

  // Marker 19 now lags by 1.9: 20 + 1/4 × ((1 + 1) × (26 − 20) / 3 + (3 − 1) × (20 − 19) / 1).
  stats.Push(26);
  EXPECT_DOUBLE_EQ(stats.Quantiles()[19], 21.5);
}

TEST(RunningStats, FindsTheQuantilesOfAUniformStream) {
  CRunningStats stats;
  for (int i = 0; i < 10000; ++i) stats.Push(i * 7919 % 10000 / 10000.0);
  EXPECT_EQ(stats.Max(), 0.9999);
  ASSERT_EQ(stats.Quantiles().size(), 21U);
  for (int marker = 0; marker < 21; ++marker) {
    EXPECT_NEAR(stats.Quantiles()[marker], marker / 20.0, 0.01);
  }
}

}  // namespace
