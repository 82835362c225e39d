/*
 * Bounds a rate by what the square-root formula allows. Each call feeds a period maximum of the
 * round-trip time; that maximum enters a weighted average, and the formula divides by the average.
 * The average is kept up even while loss sets no bound, so it is current once loss appears.
 */
#include "kovi/estimator/tfrc_equation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundations/arithmetic.h"
#include "kovi/estimator/units.h"

namespace koviv2 {
namespace {

/// 1.22 packets of 1200 bytes.
constexpr double kBitsPerRoundTrip = 11712;
constexpr double kBitsPerKilobit = 1000;
constexpr double kLeastLossEventRate = 1e-12;

/// Less than this sets no bound.
constexpr double kNegligibleLossEventRate = 0.0001;

constexpr int64_t kRttPeriodUs = 250'000;
constexpr double kRttUnitsPerSecond = kUsPerSecond / kUsPerTenthMs;
constexpr uint32_t kAssumedRtt = 300;
constexpr uint32_t kMinRtt = 200;
constexpr uint32_t kMaxRtt = 3000;
constexpr uint32_t kRttHistoryWeight = 9;

}  // namespace

// A loss event rate of 0.01 at 0.2 s gives 11712 / (0.1 * 0.2) / 1000, about 585 kbit/s.
uint32_t tcpFriendlyRateKbps(double lossEventRate, double rtt, double rttUnitsPerSecond) {
  const double root = std::sqrt(std::max(lossEventRate, kLeastLossEventRate));
  return lumo::SaturateCast<uint32_t>(kBitsPerRoundTrip / (root * rtt / rttUnitsPerSecond) /
                                      kBitsPerKilobit);
}

uint32_t TfrcEquation::rate(double lossEventRate, uint32_t rtt, uint64_t nowUs) {
  m_periodMaxRtt = std::max(m_periodMaxRtt, rtt);
  if (!m_periodStartUs || since(*m_periodStartUs, nowUs) >= kRttPeriodUs) {
    m_periodStartUs = nowUs;
    // The very first call samples at once, so the average is above 0 before the formula divides by
    // it.
    addRttSample(std::exchange(m_periodMaxRtt, rtt));
  }
  if (lossEventRate < kNegligibleLossEventRate) return kMaxRateKbps;
  return std::min(tcpFriendlyRateKbps(lossEventRate, m_smoothedRtt, kRttUnitsPerSecond),
                  kMaxRateKbps);
}

/// 0 stands for a time that is not known.
void TfrcEquation::addRttSample(uint32_t rtt) {
  const uint32_t sample = rtt == 0 ? kAssumedRtt : std::clamp(rtt, kMinRtt, kMaxRtt);
  if (m_smoothedRtt == 0) {
    m_smoothedRtt = sample;
  } else if (rtt != 0) {
    // A sample of 1000 moves an average of 300 to (1000 + 9 * 300) / 10 = 370.
    m_smoothedRtt = (sample + kRttHistoryWeight * m_smoothedRtt) / (kRttHistoryWeight + 1);
  }
}

}  // namespace koviv2
