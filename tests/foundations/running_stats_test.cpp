/*
 * Checks streaming statistics that are exact for a few samples and then estimate quantiles with 21
 * markers, spaced 5% apart. The first tests compare against values worked out by hand or known
 * from a uniform stream. The last one compares two ways of feeding three streams, bit for bit.
 */
#include "foundations/running_stats.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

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
  // The squared distances from the mean of 2.5 add up to 5, divided by one less than the four
  // samples.
  EXPECT_DOUBLE_EQ(stats.StandardDeviation(), std::sqrt(5.0 / 3));

  stats.Reset();
  EXPECT_FALSE(stats.HasValue());
  EXPECT_EQ(stats.Median(), 0);
  EXPECT_EQ(stats.Max(), 0);
}

TEST(RunningStats, MovesAMarkerAlongTheParabola) {
  CRunningStats stats;
  for (int sample = 1; sample <= 21; ++sample) stats.Push(sample);
  // Marker 19 wants to advance 0.95 per sample, so after this one it lags by less than a whole
  // place and stays.
  stats.Push(22);
  EXPECT_EQ(stats.Max(), 22);
  EXPECT_EQ(stats.Quantiles()[19], 20);

  // Marker 19 now lags by 1.9: 20 + 1/4 × ((1 + 1) × (26 − 20) / 3 + (3 − 1) × (20 − 19) / 1).
  stats.Push(26);
  EXPECT_DOUBLE_EQ(stats.Quantiles()[19], 21.5);
}

TEST(RunningStats, FindsTheQuantilesOfAUniformStream) {
  CRunningStats stats;
  // 7919 shares no factor with 10000, so the products visit each value from 0 to 9999 exactly
  // once, in scattered order.
  for (int i = 0; i < 10000; ++i) stats.Push(i * 7919 % 10000 / 10000.0);
  EXPECT_EQ(stats.Max(), 0.9999);
  ASSERT_EQ(stats.Quantiles().size(), 21U);
  for (int marker = 0; marker < 21; ++marker) {
    EXPECT_NEAR(stats.Quantiles()[marker], marker / 20.0, 0.01);
  }
}

}  // namespace

// The interleaved push must give the very same bits as pushing to each in turn, including when
// the streams leave the warm-up at different times and when a sample is not a number.
TEST(RunningStats, PushesToEachAsOnePushAfterAnother) {
  std::array<CRunningStats, 3> together;
  std::array<CRunningStats, 3> apart;
  // One sample ahead, the third stream leaves the warm-up a round before the others.
  together[2].Push(5);
  apart[2].Push(5);
  for (int i = 0; i < 5000; ++i) {
    const std::array<double, 3> samples = {i * 7919 % 10000 / 7.0,
                                           static_cast<double>(i % 13 == 0 ? 1000 : i % 5),
                                           i % 97 == 0 ? NAN : std::sin(i) * 1e6};
    CRunningStats::PushEach<3>({&together[0], &together[1], &together[2]}, samples);
    for (size_t s = 0; s < apart.size(); ++s) apart[s].Push(samples[s]);
  }
  for (size_t s = 0; s < apart.size(); ++s) {
    const auto expected = apart[s].Quantiles();
    const auto actual = together[s].Quantiles();
    ASSERT_EQ(actual.size(), expected.size());
    // Bytes are compared because a NaN never equals itself, and == would not tell 0 from -0.
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), expected.size_bytes()), 0) << s;
    EXPECT_EQ(std::bit_cast<uint64_t>(together[s].Mean()), std::bit_cast<uint64_t>(apart[s].Mean()))
        << s;
    EXPECT_EQ(std::bit_cast<uint64_t>(together[s].StandardDeviation()),
              std::bit_cast<uint64_t>(apart[s].StandardDeviation()))
        << s;
  }
}
