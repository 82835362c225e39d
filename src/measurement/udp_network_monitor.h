#pragma once

#include <cstdint>

#include "measurement/ema_filter.h"
#include "measurement/network_monitor.h"

namespace lumo {

/// Watches loss and delay. Either can ask for less bandwidth; more needs both.
class CUDPNetworkMonitor final : public CNetworkMonitor {
 public:
  CUDPNetworkMonitor();
  void NotifySendBlock() override {}

 private:
  BandwidthState ProcessFeedback(uint32_t nowMs, const NetworkMonitorReport& report) override;

  CEMAFilter m_rttFilter{kFilterWeight};
  CEMAFilter m_qdelayFilter{kFilterWeight};
};

/// Watches loss alone.
class CUDPNetworkMonitorLossBased final : public CNetworkMonitor {
 public:
  void NotifySendBlock() override {}

 private:
  BandwidthState ProcessFeedback(uint32_t nowMs, const NetworkMonitorReport& report) override {
    return CheckLossCongestion(nowMs, report);
  }
};

}  // namespace lumo
