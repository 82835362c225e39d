#pragma once

#include <algorithm>
#include <cstdint>

#include <lumo/media_service.h>

#include "simulated_call/scenario.h"

namespace sim {

/// Tells a controller what a service needs, in bytes per second. These needs never change; a real
/// service's follow the resolution that its receivers subscribe to.
class CServiceContact : public lumo::IQoSServiceContact {
 public:
  explicit CServiceContact(const ServiceSpec& setup)
      : m_min(KbpsToBytesPerSec(setup.minKbps)), m_max(KbpsToBytesPerSec(setup.maxKbps)) {}

  uint32_t GetMinBandwidth() override { return m_min; }
  uint32_t GetMinMediaBandwidth() override { return m_min; }

  uint32_t GetRequiredBandwidth(bool, float, bool) override { return m_max; }
  uint32_t GetSubscribedBandwidth() override { return m_max; }
  uint32_t GetMediaRtpBandwidth() override { return m_max; }
  uint32_t GetBoostBandwidth() override { return m_max; }

  uint32_t ApplyBandwidthShare(uint32_t share) override { return std::clamp(share, m_min, m_max); }

  bool WantsBandwidthBoost() override { return false; }
  void GetAdaptiveAudioBandwidthToggle(lumo::AdaptiveAudioBandwidthConfig*) override {}
  void SetBandwidthBoost(bool) override {}
  void SetBandwidthEnough(bool) override {}

 private:
  const uint32_t m_min;
  const uint32_t m_max;
};

}  // namespace sim
