/*
 * Fits a line through recent samples and reads off its value at the present time. Update fills a
 * bounded list, and CalculateEstimated draws the line once the list is full, after
 * CalculateSlopeAndBase has removed outliers from it. Until then the newest sample serves as the
 * estimate.
 */
#include "kovi/resilience/trend_estimator.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace rtx {
namespace {

/// The most samples that are kept, and the fewest that a line is drawn through.
constexpr size_t kCapacity = 10;

constexpr uint32_t kMaxSpanMs = 10000;
constexpr uint32_t kCalculationIntervalMs = 2000;
constexpr double kOutlierDeviations = 2;

double Square(double x) { return x * x; }

}  // namespace

// The lowest value must not exceed the highest, as std::clamp requires.
CKoviLSMTrendEstimator::CKoviLSMTrendEstimator(uint32_t lowest, uint32_t highest)
    : m_lowest(lowest), m_highest(highest) {
  m_samples.reserve(kCapacity);
}

void CKoviLSMTrendEstimator::Update(uint32_t value, uint32_t nowMs) {
  // One old sample at the front discards them all, so a line needs ten samples within ten seconds.
  if (!m_samples.empty() && nowMs - m_samples.front().timeMs > kMaxSpanMs) m_samples.clear();
  if (m_samples.size() == kCapacity) m_samples.erase(m_samples.begin());
  m_samples.push_back({nowMs, std::clamp(value, m_lowest, m_highest)});
  RTX_TRACE(Detail, "CKoviLSMTrendEstimator::Update, value=" << m_samples.back().value
                                                             << ", timeNowInMs=" << nowMs);
}

uint32_t CKoviLSMTrendEstimator::CalculateEstimated(uint32_t nowMs) {
  // The fallback to the newest sample is held for this interval too, so a later sample may not
  // show at once.
  if (m_calculatedMs != 0 && nowMs - m_calculatedMs < kCalculationIntervalMs) {
    return m_estimatedValue;
  }
  m_calculatedMs = nowMs;
  if (m_samples.size() < kCapacity) {
    m_estimatedValue = m_samples.empty() ? m_lowest : m_samples.back().value;
    return m_estimatedValue;
  }

  CalculateSlopeAndBase();
  // The front is read after the fit, which may have erased the oldest sample; m_base refers to the
  // one now in front.
  const float predicted = static_cast<float>(nowMs - m_samples.front().timeMs) * m_slope + m_base;
  m_estimatedValue = std::clamp(lumo::SaturateCast<uint32_t>(predicted), m_lowest, m_highest);
  RTX_TRACE(Detail, "CKoviLSMTrendEstimator::CalculateEstimated, m_estimatedValue="
                        << m_estimatedValue << ", m_slope=" << m_slope << ", m_base=" << m_base);
  return m_estimatedValue;
}

template <typename Measure>
double CKoviLSMTrendEstimator::Mean(Measure measure) const {
  double sum = 0;
  for (const Sample& sample : m_samples) sum += measure(sample);
  // Needs at least one sample.
  return sum / static_cast<double>(m_samples.size());
}

void CKoviLSMTrendEstimator::CalculateSlopeAndBase() {
  const auto value = [](Sample s) -> double { return s.value; };
  const double center = Mean(value);
  const double deviation = std::sqrt(Mean([&](Sample s) { return Square(s.value - center); }));
  // Nine samples of 100 and one of 200 have a mean of 110 and a deviation of 30, so the limits are
  // 50 and 170 and the 200 is dropped. The list is then short, and later calculations use the
  // newest sample until it is full again.
  const double low = center - kOutlierDeviations * deviation;
  const double high = center + kOutlierDeviations * deviation;

  // No more than a quarter of any samples lie this far out, so most remain.
  std::erase_if(m_samples, [&](Sample s) { return s.value < low || s.value > high; });

  const auto timeMs = [&](Sample s) -> double { return s.timeMs - m_samples.front().timeMs; };
  const double meanTimeMs = Mean(timeMs);
  const double meanValue = Mean(value);
  const double variance = Mean([&](Sample s) { return Square(timeMs(s) - meanTimeMs); });
  // Samples that all bear the same time define no slope; the former line is kept and a division by
  // zero avoided.
  if (variance > 0) {
    const double covariance =
        Mean([&](Sample s) { return (s.value - meanValue) * (timeMs(s) - meanTimeMs); });
    // Values 10, 20 and 30 at 0, 1000 and 2000 ms would give a slope of 0.01 per ms and a base of
    // 20 - 0.01 * 1000 = 10.
    m_slope = static_cast<float>(covariance / variance);
    m_base = static_cast<float>(meanValue - m_slope * meanTimeMs);
  }
  RTX_TRACE(Detail, "CKoviLSMTrendEstimator::CalculateSlopeAndBase, avgValue="
                        << meanValue << ", limitedLow=" << low << ", limitedHigh=" << high
                        << ", m_slope=" << m_slope << ", m_base=" << m_base);
}

}  // namespace rtx
