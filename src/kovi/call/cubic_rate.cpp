#include "kovi/call/cubic_rate.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundations/arithmetic.h"

namespace kovi {
namespace {

/// The most of the rate that a loss event leaves.
constexpr float kBeta = 0.8f;
/// Bits per second for each cubed step.
constexpr float kGrowth = 57.87037f;
constexpr uint32_t kSmallestIncrementBps = 5000;

float Cube(float x) { return x * x * x; }

}  // namespace

void CubicRateState::SetRange(uint32_t floorBps, uint32_t capBps, float reportsPerMinute) {
  m_floorBps = floorBps;
  m_capBps = capBps;
  const float increment = (1 - kBeta) * static_cast<float>(floorBps) / reportsPerMinute;
  m_minIncrementBps = std::max(kSmallestIncrementBps, lumo::SaturateCast<uint32_t>(increment));
}

void CubicRateState::Reset(uint32_t rateBps) {
  m_rateBps = Limit(rateBps);
  m_steps = 0;
}

uint32_t CubicRateState::Update(bool lossEvent, float loss) {
  if (std::exchange(m_justCut, false)) return Limit(m_rateBps);
  if (lossEvent) {
    Cut(loss);
  } else if (m_rateBps < m_capBps) {
    Grow();
  }
  return Limit(m_rateBps);
}

uint32_t CubicRateState::Limit(uint32_t rateBps) const {
  return std::max(std::min(rateBps, m_capBps), m_floorBps);
}

void CubicRateState::Cut(float loss) {
  const uint32_t beforeBps = Limit(m_rateBps);
  const float kept = std::clamp(1 - loss, 0.0f, kBeta);
  m_justCut = true;
  m_steps = 0;
  m_stepsToPlateau = std::cbrt((1 - kept) * static_cast<float>(beforeBps) / kGrowth);
  m_rateBps = lumo::Scale(beforeBps, kept);
}

void CubicRateState::Grow() {
  const float rise = Cube(m_steps + 1 - m_stepsToPlateau) - Cube(m_steps - m_stepsToPlateau);
  const float increment = std::max(static_cast<float>(m_minIncrementBps), rise * kGrowth);
  ++m_steps;
  // The cap is compared as a float, and a large one may come out rounded.
  m_rateBps = lumo::SaturateCast<uint32_t>(
      std::min(static_cast<float>(m_capBps), static_cast<float>(m_rateBps) + increment));
}

}  // namespace kovi
