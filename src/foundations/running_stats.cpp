#include "foundations/running_stats.h"

#include <cmath>

void CRunningStats::Push(double sample) {
  PushMoments(sample);
  m_estimator.Add(sample);
}

void CRunningStats::PushMoments(double sample) {
  m_last = sample;
  const auto count = static_cast<double>(++m_count);
  m_mean += (sample - m_mean) / count;
  m_meanOfSquares += (sample * sample - m_meanOfSquares) / count;
}

double CRunningStats::StandardDeviation() const {
  const auto count = static_cast<double>(m_count);
  const double sumOfSquares = count * m_meanOfSquares - count * (m_mean * m_mean);
  return m_count > 1 && sumOfSquares > 0 ? std::sqrt(sumOfSquares / (count - 1)) : 0;
}

double CRunningStats::Median() const {
  const std::span<const double> heights = Quantiles();
  if (heights.empty()) return 0;
  const size_t middle = heights.size() / 2;
  return heights.size() % 2 != 0 ? heights[middle] : (heights[middle - 1] + heights[middle]) / 2;
}
