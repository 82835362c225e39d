#include "measurement/delay_regression.h"

#include <iterator>

#include "foundations/arithmetic.h"

namespace lumo {
namespace {

/// A line has a slope and an intercept; only the samples beyond those two can test it.
constexpr size_t kLineParameters = 2;

/// Delays whose squared deviations sum to less than this are flat beyond doubt.
constexpr double kFlatVariation = 1;

/// The 0.95 quantiles of the F distribution with 1 and 1, 2, 3... degrees of freedom.
constexpr double kCriticalF[] = {161.448, 18.513, 10.128, 7.709, 6.608, 5.987, 5.591,
                                 5.318,   5.117,  4.965,  4.844, 4.747, 4.667, 4.600,
                                 4.543,   4.494,  4.451,  4.414, 4.381, 4.351};

using Samples = koviv2::RingBuffer<CDelayRegression::Sample>;

int32_t TimeSinceFirst(const Samples& samples, const CDelayRegression::Sample& sample) {
  return WrappingDiff(sample.timeMs, samples.front().timeMs);
}

/// Of the time x and the delay y.
struct Means {
  double x = 0;
  double y = 0;
  double xx = 0;
  double xy = 0;
};

Means MeansOf(const Samples& samples) {
  Means sum;
  for (const auto& sample : samples) {
    const int32_t x = TimeSinceFirst(samples, sample);
    sum.x += x;
    sum.y += sample.delayMs;
    sum.xx += static_cast<double>(x) * x;
    sum.xy += static_cast<float>(x) * sample.delayMs;
  }
  const auto count = static_cast<double>(samples.size());
  return {sum.x / count, sum.y / count, sum.xx / count, sum.xy / count};
}

double SquaredDeviations(const Samples& samples, double slope, double intercept) {
  double sum = 0;
  for (const auto& sample : samples) {
    const double deviation = sample.delayMs - slope * TimeSinceFirst(samples, sample) - intercept;
    sum += deviation * deviation;
  }
  return sum;
}

}  // namespace

void CDelayRegression::Add(Sample sample) {
  if (m_samples.full()) {
    while (m_samples.size() > kMostSamples / 2) m_samples.pop_front();
  }
  m_samples.push_back(sample);
}

CDelayRegression::Line CDelayRegression::Fit() const {
  static_assert(kMostSamples - kLineParameters == std::size(kCriticalF));
  if (m_samples.size() <= kLineParameters) return {};

  const Means mean = MeansOf(m_samples);
  const double total = SquaredDeviations(m_samples, 0, mean.y);
  if (total < kFlatVariation) return {.slope = 0, .significant = true};
  const double timeVariance = mean.xx - mean.x * mean.x;
  if (timeVariance <= 0) return {};

  const double slope = (mean.xy - mean.x * mean.y) / timeVariance;
  const double intercept = (mean.xx * mean.y - mean.xy * mean.x) / timeVariance;
  const double unexplained = SquaredDeviations(m_samples, slope, intercept);
  const size_t freedom = m_samples.size() - kLineParameters;
  const double chance = kCriticalF[freedom - 1] * unexplained / static_cast<double>(freedom);
  return {.slope = slope, .significant = chance < total - unexplained};
}

}  // namespace lumo
