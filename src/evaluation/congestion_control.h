#pragma once

#include <cstdint>

#include "foundations/log_prefix.h"

namespace lumo {

/// Remembers the congestion level, the bandwidth at which the path last became congested, and
/// sizes upgrades by it: small steps near the level, large ones far from it.
class CongestionControl : public kovi::CLogPrefix {
 public:
  CongestionControl(bool isUdp, uint32_t congestLevel);

  /// Starts over at `congestLevel` with the default steps. The section and the level ratio stay.
  void Restart(uint32_t congestLevel);

  /// Learns from a downgrade.
  void AdjustCongestLevel(uint32_t currentBandwidth, uint32_t targetBandwidth, uint32_t recvRate,
                          uint32_t minBandwidth);

  /// The step of an upgrade, as a share of the bandwidth.
  float GetAdjustmentRatio(uint32_t bandwidth, float lossRate) const;

  uint32_t CongestLevel() const { return m_dwCongestLevel; }
  float MaxIncStep() const { return m_maxIncStep; }

  void SetCongestLevel(uint32_t level) { m_dwCongestLevel = level; }
  void SetSection(float section) { m_section = section; }
  void SetLevelRatio(float ratio) { m_levelRatio = ratio; }
  void SetMinIncStep(float step) { m_minIncStep = step; }
  void SetMaxIncStep(float step) { m_maxIncStep = step; }

 private:
  const bool m_isUdp;
  uint32_t m_dwCongestLevel = 0;
  float m_section = 0.2f;
  float m_levelRatio = 0.75f;
  float m_minIncStep = 0;
  float m_maxIncStep = 0;
};

}  // namespace lumo
