/*
 * Judges a TCP connection by its delays and takes blocked sends as further evidence. Each report
 * goes through the delay check first; if sends have blocked since the last reset and the path
 * looks congested as well, the result also asks for less bandwidth and carries the block flag.
 */
#include "measurement/tcp_network_monitor.h"

#include "foundations/arithmetic.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// Retransmissions stall a TCP stream, so it is allowed this many times the usual delays.
constexpr int32_t kDelayTolerance = 4;

}  // namespace

CTCPNetworkMonitor::CTCPNetworkMonitor() {
  m_rttMonitor.SetFilter(&m_rttFilter);
  m_qdelayMonitor.SetFilter(&m_qdelayFilter);
}

// Saturating matters, since a count that wrapped to 0 would read as no blocked sends.
void CTCPNetworkMonitor::NotifySendBlock() { m_sendBlockCnt = SaturatingAdd(m_sendBlockCnt, 1); }

void CTCPNetworkMonitor::Reset(BandwidthState state) {
  m_sendBlockCnt = 0;
  CNetworkMonitor::Reset(state);
}

void CTCPNetworkMonitor::SetAdjustmentPolicy(AdjustmentPolicy /*policy*/) {
  // The upper bounds become 600 ms for queuing delay and 1200 ms for the round-trip time.
  m_qdelayMonitor.SetUpperBound(kDelayTolerance * CQDelayMonitor::kDefaultUpperBoundMs);
  m_rttMonitor.SetUpperBound(kDelayTolerance * CRTTMonitor::kDefaultUpperBoundMs);
  m_qdelayMonitor.TrendDetector().EnableStuckMedium();
  m_rttMonitor.TrendDetector().EnableStuckMedium();
}

BandwidthState CTCPNetworkMonitor::ProcessFeedback(uint32_t nowMs,
                                                   const NetworkMonitorReport& report) {
  const BandwidthState delay = CheckDelayCongestion(nowMs, report);
  if (m_sendBlockCnt == 0 || !IsPathCongested()) return delay;

  // Only the trace hangs on this: it marks a decrease that the delay check had not asked for.
  if (!(delay & BANDWIDTH_DOWN)) {
    LUMO_TRACE(Info, "CTCPNetworkMonitor::ProcessFeedback, m_sendBlockCnt = "
                         << m_sendBlockCnt
                         << ", state = " << BandwidthStateToString(delay | BANDWIDTH_DOWN));
  }
  return delay | BANDWIDTH_DOWN | BANDWIDTH_BLOCK;
}

bool CTCPNetworkMonitor::IsPathCongested() const {
  // A buffer bloat monitor, where there is one, decides alone. Otherwise round-trip time and
  // queuing delay both have to be rising or congested.
  if (m_bufferBloatMonitor) {
    return m_bufferBloatMonitor->GetState() != CNetworkBufferBloatMonitor::State::Normal;
  }
  return (m_rttMonitor.IsRising() || m_rttMonitor.IsCongestionHappen()) &&
         (m_qdelayMonitor.IsRising() || m_qdelayMonitor.IsCongestionHappen());
}

}  // namespace lumo
