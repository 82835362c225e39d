#pragma once

#include <cstdint>

#include "measurement/ema_filter.h"
#include "measurement/network_monitor.h"

namespace lumo {

/// Watches delay and blocked sends, into which TCP turns all loss.
class CTCPNetworkMonitor final : public CNetworkMonitor {
 public:
  CTCPNetworkMonitor();
  void NotifySendBlock() override;
  void Reset(BandwidthState state) override;

  /// Tunes the detectors for TCP, the same under every policy.
  void SetAdjustmentPolicy(AdjustmentPolicy policy) override;

 private:
  BandwidthState ProcessFeedback(uint32_t nowMs, const NetworkMonitorReport& report) override;
  bool IsPathCongested() const;

  CSpikeEMAFilter m_rttFilter{kFilterWeight};
  CSpikeEMAFilter m_qdelayFilter{kFilterWeight};
  uint32_t m_sendBlockCnt = 0;  ///< Since the last reset.
};

}  // namespace lumo
