#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <lumo/network_monitor.h>

#include "service/guarded.h"

namespace lumo {

/// What a monitor made of one feedback record.
struct MonitorResult {
  BandwidthState state = BANDWIDTH_HOLD;
  NetworkMonitorReport report;
  INetworkMonitor* monitor = nullptr;  ///< The proxy, by which the evaluator knows the monitor.
};

/// A network monitor behind a lock. The proxy is the monitor's only sink, and keeps each result
/// until it is fetched, so that the evaluator is entered after the monitor's lock is released.
class CNetworkMonitorProxy final : public INetworkMonitor, public INetworkMonitorSink {
 public:
  CNetworkMonitorProxy(bool isUdp, AdjustmentPolicy policy);
  ~CNetworkMonitorProxy() override;

  /// Feeds the record, whose receive rate is first worked out from its send rate when it is 0.
  /// Nothing when the monitor drops it.
  std::optional<MonitorResult> ProcessFeedbackAndFetchMetrics(uint32_t nowMs,
                                                              NetworkMetric& metric);

  void LoadIniConfig();

  void SetThresholds(const NetworkMonitorThresholds* thresholds) override;
  void EnableFastDrain(bool enable) override;
  void SetBufferBloatMonitorParams(const BufferBloatMonitorParams* params) override;
  void SetLossRateMonitorConfig(const LossRateMonitorConfig* config) override;
  void NotifySendBlock() override;
  void Reset(BandwidthState state) override;
  int32_t SetOption(uint32_t option, const void* value, uint32_t size) override;
  void SetLogPrefix(const std::string& prefix) override;

  // These do not reach the monitor.
  void OnNetworkMetric(uint32_t /*nowMs*/, const NetworkMetric* /*metric*/) override {}
  void SetQDelayLowerBound(uint32_t /*boundMs*/) override {}
  void SetRTTLowerBound(uint32_t /*boundMs*/) override {}
  void SetMinRTTMargin(uint32_t /*marginMs*/) override {}
  bool AddSink(INetworkMonitorSink* /*sink*/) override { return true; }
  bool RemoveSink(INetworkMonitorSink* /*sink*/) override { return true; }

 private:
  void OnAdjustment(uint32_t nowMs, BandwidthState state, const NetworkMonitorReport* report,
                    INetworkMonitor* from) override;

  Guarded<INetworkMonitor> m_monitor;
  std::optional<MonitorResult> m_freshResult;
};

}  // namespace lumo
