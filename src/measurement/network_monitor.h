#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <lumo/adjustment_policy.h>
#include <lumo/network_monitor.h>

#include "foundations/sink_set.h"
#include "measurement/buffer_bloat_monitor.h"
#include "measurement/loss_rate_monitor.h"
#include "measurement/qdelay_monitor.h"
#include "measurement/rtt_monitor.h"

namespace lumo {

/// The detectors of one media service, and their settings. Each kind of connection derives from
/// it, and decides which detectors to ask and how to combine their answers.
class CNetworkMonitor : public INetworkMonitor {
 public:
  void OnNetworkMetric(uint32_t nowMs, const NetworkMetric* metric) override;
  void SetThresholds(const NetworkMonitorThresholds* thresholds) override;
  void SetQDelayLowerBound(uint32_t boundMs) override;
  void SetRTTLowerBound(uint32_t boundMs) override;
  void SetMinRTTMargin(uint32_t marginMs) override;
  void EnableFastDrain(bool enable) override { m_fastDrain = enable; }
  void SetBufferBloatMonitorParams(const BufferBloatMonitorParams* params) override;
  void SetLossRateMonitorConfig(const LossRateMonitorConfig* config) override;
  bool AddSink(INetworkMonitorSink* sink) override { return m_sinks.Add(sink); }
  bool RemoveSink(INetworkMonitorSink* sink) override { return m_sinks.Remove(sink); }
  void Reset(BandwidthState state) override;
  int32_t SetOption(uint32_t option, const void* value, uint32_t size) override;
  void SetLogPrefix(const std::string& prefix) override;

  /// Tunes the detectors for a policy. Meant for a new monitor: it undoes no earlier policy.
  virtual void SetAdjustmentPolicy(AdjustmentPolicy policy);

  /// As in the last report to the sinks.
  float GetSmoothedLossRate() const { return m_lossRateMonitor.GetAvgLossRate(); }

 protected:
  /// The weight of a new sample in the filters of the delay monitors.
  static constexpr float kFilterWeight = 0.2f;

  virtual BandwidthState ProcessFeedback(uint32_t nowMs, const NetworkMonitorReport& report) = 0;

  // Each feeds its detectors, and gives their verdict.
  BandwidthState CheckLossCongestion(uint32_t nowMs, const NetworkMonitorReport& report);
  BandwidthState CheckDelayCongestion(uint32_t nowMs, const NetworkMonitorReport& report);

  CRTTMonitor m_rttMonitor;
  CQDelayMonitor m_qdelayMonitor;
  std::optional<CNetworkBufferBloatMonitor> m_bufferBloatMonitor;
  std::string m_logPrefix;

 private:
  void HandleFeedback(uint32_t nowMs, NetworkMonitorReport report);
  BandwidthState CheckBufferBloat(uint32_t nowMs, const NetworkMonitorReport& report);
  BandwidthState JudgeDelayTrends(const NetworkMonitorReport& report) const;

  CLossRateMonitor m_lossRateMonitor;
  SinkSet<INetworkMonitorSink> m_sinks;
  bool m_fastDrain = false;
};

/// CreateNetworkMonitor for an owner inside the module. The prefix is there from the first line.
std::unique_ptr<CNetworkMonitor> MakeNetworkMonitor(ConnectionType connection,
                                                    AdjustmentPolicy policy,
                                                    const std::string& logPrefix = {});

}  // namespace lumo
