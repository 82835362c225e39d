#include "evaluation/trend_detector.h"

#include <cmath>

#include "foundations/trace.h"

namespace lumo {
namespace {

/// A sign of rising scores one point above its weak threshold, and two above its strong one.
struct Sign {
  float weak;
  float strong;

  int Score(double value) const { return value > strong ? 2 : value > weak ? 1 : 0; }
};

constexpr Sign kRisingSteps{.weak = 0.54f, .strong = 0.66f};
constexpr Sign kNetGain{.weak = 0.45f, .strong = 0.55f};
constexpr int kRisingScore = 3;

}  // namespace

void CTrendDetector::Start(double firstSample) {
  m_sampleCount = m_rises = 0;
  m_first = m_previous = firstSample;
  m_variation = 0;
}

void CTrendDetector::Push(double sample) {
  ++m_sampleCount;
  if (sample > m_previous) ++m_rises;
  m_variation += std::abs(sample - m_previous);
  m_previous = sample;
}

BandwidthTrend CTrendDetector::getTrend() const {
  if (m_sampleCount <= 1) {
    LUMO_TRACE(Info, "CTrendDetector::getTrend: no enough samples to get the trend"
                         << ", m_sampleCount = " << m_sampleCount);
    return BandwidthTrend::TooFewSamples;
  }
  const double risingSteps = static_cast<double>(m_rises) / (m_sampleCount - 1);
  const double netGain = m_variation > 0 ? (m_previous - m_first) / m_variation : 0;
  const int score = kRisingSteps.Score(risingSteps) + kNetGain.Score(netGain);
  return score >= kRisingScore ? BandwidthTrend::Rising : BandwidthTrend::NotRising;
}

}  // namespace lumo
