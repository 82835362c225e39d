/*
 * Merges the loss and delay verdicts on a report into one bandwidth state.
 */
#include "measurement/udp_network_monitor.h"

#include "foundations/state_masks.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"

namespace lumo {

CUDPNetworkMonitor::CUDPNetworkMonitor() {
  m_rttMonitor.SetFilter(&m_rttFilter);
  m_qdelayMonitor.SetFilter(&m_qdelayFilter);
}

BandwidthState CUDPNetworkMonitor::ProcessFeedback(uint32_t nowMs,
                                                   const NetworkMonitorReport& report) {
  // Both checks run before either result is looked at, so that each sees every report.
  const BandwidthState loss = CheckLossCongestion(nowMs, report);
  const BandwidthState delay = CheckDelayCongestion(nowMs, report);
  if (delay & kDowngrading) return delay | (loss & (BANDWIDTH_LOSS_RATE_INC | BANDWIDTH_BLOCK));
  // Unless loss allows an increase its own verdict stands, and delay adds at most its sign of a
  // rising round trip; a wish of delay for more is dropped.
  if (!(loss & BANDWIDTH_UP)) return loss | (delay & BANDWIDTH_RTT_INC);

  LUMO_TRACE(Debug, "CUDPNetworkMonitor::ProcessFeedback, loss alleviated, use delay-based result: "
                        << BandwidthStateToString(delay));
  return delay;
}

}  // namespace lumo
