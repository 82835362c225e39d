/*
 * Sizes upgrades by the distance between the bandwidth and a remembered level of congestion.
 * Downgrades move that level through AdjustCongestLevel, and GetAdjustmentRatio later reads it
 * without changing anything. Restart replaces the level and puts the bounds of the step back to
 * their defaults.
 */
#include "evaluation/congestion_control.h"

#include <algorithm>
#include <numeric>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

// The default bounds of an upgrade, as shares of the bandwidth.
constexpr float kMinIncStep = 0.01f;
constexpr float kUdpMaxIncStep = 0.15f;
constexpr float kTcpMaxIncStep = 0.1f;

// The level stays within this many times the target of a downgrade.
constexpr uint32_t kUdpLevelReach = 2;
constexpr uint32_t kTcpLevelReach = 4;

}  // namespace

CongestionControl::CongestionControl(bool isUdp, uint32_t congestLevel) : m_isUdp(isUdp) {
  // Needed for the step bounds as well, which are 0 until Restart sets them.
  Restart(congestLevel);
}

void CongestionControl::Restart(uint32_t congestLevel) {
  m_dwCongestLevel = congestLevel;
  m_minIncStep = kMinIncStep;
  m_maxIncStep = m_isUdp ? kUdpMaxIncStep : kTcpMaxIncStep;
}

// On UDP with a level of 200,000, a bandwidth of 100,000, a receive rate of 80,000 and a target of
// 70,000, congestion is put at 90,000. Three quarters of the way up from there is 172,500, which
// the reach of twice the target cuts to 140,000.
void CongestionControl::AdjustCongestLevel(uint32_t currentBandwidth, uint32_t targetBandwidth,
                                           uint32_t recvRate, uint32_t minBandwidth) {
  LUMO_TRACE(Detail, "CongestionControl::AdjustCongestLevel currentBandwidth = "
                         << currentBandwidth << ", targetBandwidth = " << targetBandwidth
                         << ", recvRate = " << recvRate << ", minBandwidth = " << minBandwidth
                         << ", m_congestLevel = " << m_dwCongestLevel);

  // The new level lies between the old one and this congestion, nearer to the higher of the two.
  const uint32_t congestedAt =
      std::midpoint(std::min(recvRate, currentBandwidth), currentBandwidth);
  // These are references, and one of them is m_dwCongestLevel itself, so the member may be written
  // only after their last use.
  const auto [lower, higher] = std::minmax(m_dwCongestLevel, congestedAt);
  const uint32_t level = SaturatingAdd(lower, Scale(higher - lower, m_levelRatio));
  const uint32_t reach = SaturatingMul(targetBandwidth, m_isUdp ? kUdpLevelReach : kTcpLevelReach);
  // The minimum comes last and so prevails over the reach.
  m_dwCongestLevel = std::max(std::min(level, reach), minBandwidth);

  LUMO_TRACE(Detail,
             "CongestionControl::AdjustCongestLevel, m_dwCongestLevel = " << m_dwCongestLevel);
}

float CongestionControl::GetAdjustmentRatio(uint32_t bandwidth, float lossRate) const {
  // Guards both divisions below; the negated test also catches a NaN section. The 0 means no step
  // at all, less than the smallest one.
  if (!(m_section > 0) || m_dwCongestLevel == 0) return 0;

  const auto [lower, higher] = std::minmax(bandwidth, m_dwCongestLevel);
  const float distance = static_cast<float>(higher - lower) / static_cast<float>(m_dwCongestLevel);
  const float linear = distance / 2;
  // The fourth power keeps steps tiny near the level. With a section of 0.2, a distance of 0.3
  // gives 0.0405 against a linear 0.15, while 0.1 gives 0.0005, which is raised to 0.01. Beyond
  // about 0.46 the linear value is the smaller.
  const float quartic = (distance * distance) * (distance * distance) / m_section;
  if (linear < quartic) LUMO_TRACE(Detail, "CongestionControl::GetAdjustmentRati, g1<g3");

  const auto bounded = [this](float step) {
    return std::min(std::max(step, m_minIncStep), m_maxIncStep);
  };
  // Loss lowers the ceiling on UDP only: 6% loss turns 0.15 into 0.09, and it never falls below
  // the smallest step.
  const float ceiling = m_isUdp ? bounded(m_maxIncStep - lossRate) : m_maxIncStep;
  const float step = std::min(bounded(std::min(linear, quartic)), ceiling);

  LUMO_TRACE(Detail, "CongestionControl::GetAdjustmentRatio bandwidth = "
                         << bandwidth << ", fLossRate = " << lossRate << ", g1 = " << linear
                         << ", g2 = " << distance << ", g3 = " << quartic << ", g = " << step);
  return step;
}

}  // namespace lumo
