#include "kovi/call/delay_adjustment.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace kovi {
namespace {

constexpr double kSecondsPerRttUnit = 0.0001;

// How readily the loss estimate follows the reports.
constexpr float kRisingLossGain = 0.03f;
constexpr float kFallingLossGain = 0.06f;

/// The part of the rate that is given up for each unit of unexpected loss.
constexpr float kLossBackoff = 0.3f;
/// The part of the unused capacity that is taken with each report.
constexpr float kGrowthGain = 0.1f;
/// How many times a second the excess in flight would be drained.
constexpr float kDrainSpeed = 3;

float BitsInFlight(double rateBps, uint32_t rtt) {
  return static_cast<float>(rateBps * kSecondsPerRttUnit * rtt);
}

}  // namespace

void DelayAdjustmentState::SetPath(uint32_t filterBps, uint32_t minRtt) {
  m_filterBps = filterBps;
  m_minRtt = minRtt;
}

void DelayAdjustmentState::SetBounds(uint32_t lowerBps, uint32_t upperBps) {
  m_lowerBps = lowerBps;
  m_upperBps = upperBps;
}

void DelayAdjustmentState::Reset(uint32_t rateBps) {
  m_outputBps =
      rateBps > m_upperBps ? m_upperBps : std::max(rateBps != 0 ? rateBps : m_upperBps, m_lowerBps);
  m_targetBps = static_cast<float>(m_outputBps);
}

uint32_t DelayAdjustmentState::Update(uint32_t receiveBps, float loss, uint32_t rtt) {
  const auto upper = static_cast<float>(m_upperBps);
  const auto lower = static_cast<float>(m_lowerBps);
  if (m_outputBps == 0) {
    m_targetBps = upper;
    m_outputBps = m_upperBps;
  }
  const auto output = static_cast<float>(m_outputBps);
  const float inFlight = BitsInFlight((1.0 - m_lossEstimate) * m_outputBps, rtt);
  const float excess = std::max(0.0f, inFlight - BitsInFlight(m_filterBps, m_minRtt));

  const float surprise = loss - m_lossEstimate;
  m_lossEstimate += surprise * (surprise > 0 ? kRisingLossGain : kFallingLossGain);
  m_targetBps -= surprise * kLossBackoff * output;
  const float deliveredBps = (1 - m_lossEstimate) * output;
  if (receiveBps < m_filterBps && deliveredBps < static_cast<float>(m_filterBps)) {
    m_targetBps += static_cast<float>(m_filterBps - receiveBps) * kGrowthGain;
  }
  m_targetBps = std::max(std::min(m_targetBps - excess, upper), lower);

  const auto drain = static_cast<float>(lumo::SaturateCast<uint32_t>(kDrainSpeed * excess));
  m_outputBps = lumo::SaturateCast<uint32_t>(std::max(lower, m_targetBps - drain));
  return m_outputBps;
}

}  // namespace kovi
