#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundations/quantile_estimator.h"

/// The mean, the sample standard deviation and the quantiles of a stream, in constant time and
/// space. Everything is 0 while there are no samples.
class CRunningStats {
 public:
  void Push(double sample);

  /// Pushes one sample to each, with the same result as one Push after another, but sooner.
  template <size_t N>
  static void PushEach(const std::array<CRunningStats*, N>& stats,
                       const std::array<double, N>& samples);
  void Reset() { *this = {}; }

  int64_t Count() const { return m_count; }
  bool HasValue() const { return m_count != 0; }
  double Last() const { return m_last; }
  double Mean() const { return m_mean; }
  double StandardDeviation() const;
  double Median() const;
  double Max() const { return HasValue() ? Quantiles().back() : 0; }
  std::span<const double> Quantiles() const { return m_estimator.Heights(); }

 private:
  /// All but the quantiles.
  void PushMoments(double sample);

  int64_t m_count = 0;
  double m_mean = 0;
  double m_meanOfSquares = 0;
  double m_last = 0;
  CP2QuantileEstimator m_estimator;
};

template <size_t N>
void CRunningStats::PushEach(const std::array<CRunningStats*, N>& stats,
                             const std::array<double, N>& samples) {
  std::array<CP2QuantileEstimator*, N> estimators;
  for (size_t i = 0; i < N; ++i) {
    stats[i]->PushMoments(samples[i]);
    estimators[i] = &stats[i]->m_estimator;
  }
  CP2QuantileEstimator::AddEach(estimators, samples);
}
