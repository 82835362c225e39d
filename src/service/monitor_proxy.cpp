/*
 * Puts a lock around a network monitor and turns its callback into a return value. The constructor
 * registers the proxy as sink; a record fed in may then make the monitor call OnAdjustment, which
 * parks the result in m_freshResult for the feeding call to hand back. The setters pass straight
 * through to the monitor.
 */
#include "service/monitor_proxy.h"

#include <memory>
#include <utility>

#include "foundations/arithmetic.h"
#include "service/ini_loader.h"
#include "service/transport.h"

namespace lumo {

CNetworkMonitorProxy::CNetworkMonitorProxy(bool isUdp, AdjustmentPolicy policy)
    : m_monitor(
          std::unique_ptr<INetworkMonitor>(CreateNetworkMonitor(ToConnectionType(isUdp), policy))) {
  m_monitor.Forward<&INetworkMonitor::AddSink>(this);
}

CNetworkMonitorProxy::~CNetworkMonitorProxy() {
  // The monitor was given a pointer to this proxy, which has to be withdrawn before the proxy is
  // gone.
  m_monitor.Forward<&INetworkMonitor::RemoveSink>(this);
}

std::optional<MonitorResult> CNetworkMonitorProxy::ProcessFeedbackAndFetchMetrics(
    uint32_t nowMs, NetworkMetric& metric) {
  // The caller's record is changed too: a send rate of 100,000 with a loss ratio of 0.25 gives a
  // receive rate of 75,000.
  if (metric.recvRate == 0) metric.recvRate = Scale(metric.sendRate, 1 - metric.lossRatio);
  // Spans the feed and the fetch; otherwise another thread's record could replace the result in
  // between.
  const auto lock = m_monitor.Lock();
  m_monitor.Forward<&INetworkMonitor::OnNetworkMetric>(nowMs, &metric);
  // Emptying the slot keeps a dropped record from returning the result of an earlier one.
  return std::exchange(m_freshResult, std::nullopt);
}

void CNetworkMonitorProxy::OnAdjustment(uint32_t /*nowMs*/, BandwidthState state,
                                        const NetworkMonitorReport* report,
                                        INetworkMonitor* /*from*/) {
  // The report is copied, so it must not be null.
  m_freshResult = MonitorResult{state, *report, this};
}

void CNetworkMonitorProxy::LoadIniConfig() {
  const auto lock = m_monitor.Lock();
  LoadMonitorOptions(*this);
}

void CNetworkMonitorProxy::SetThresholds(const NetworkMonitorThresholds* thresholds) {
  m_monitor.Forward<&INetworkMonitor::SetThresholds>(thresholds);
}

void CNetworkMonitorProxy::EnableFastDrain(bool enable) {
  m_monitor.Forward<&INetworkMonitor::EnableFastDrain>(enable);
}

void CNetworkMonitorProxy::SetBufferBloatMonitorParams(const BufferBloatMonitorParams* params) {
  m_monitor.Forward<&INetworkMonitor::SetBufferBloatMonitorParams>(params);
}

void CNetworkMonitorProxy::SetLossRateMonitorConfig(const LossRateMonitorConfig* config) {
  m_monitor.Forward<&INetworkMonitor::SetLossRateMonitorConfig>(config);
}

void CNetworkMonitorProxy::NotifySendBlock() {
  m_monitor.Forward<&INetworkMonitor::NotifySendBlock>();
}

void CNetworkMonitorProxy::Reset(BandwidthState state) {
  m_monitor.Forward<&INetworkMonitor::Reset>(state);
}

int32_t CNetworkMonitorProxy::SetOption(uint32_t option, const void* value, uint32_t size) {
  return m_monitor.Forward<&INetworkMonitor::SetOption>(option, value, size);
}

void CNetworkMonitorProxy::SetLogPrefix(const std::string& prefix) {
  m_monitor.Forward<&INetworkMonitor::SetLogPrefix>(prefix);
}

}  // namespace lumo
