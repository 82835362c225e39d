#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lumo/bandwidth_evaluator.h>

#include "service/guarded.h"
#include "service/monitor_proxy.h"

namespace lumo {

/// One decision of the evaluator.
struct Evaluation {
  BandwidthState state = BANDWIDTH_HOLD;
  uint32_t bandwidth = 0;  ///< Bytes per second.
  NetworkMonitorReport report;
};

/// A bandwidth evaluator behind a lock. The proxy is the evaluator's only sink, and keeps each
/// decision until it is fetched, so that listeners are called after the lock is released.
class CBandwidthEvaluatorProxy final : public IBandwidthEvaluator, public IBandwidthEvaluatorSink {
 public:
  CBandwidthEvaluatorProxy(bool isUdp, uint32_t initBandwidth, AdjustmentPolicy policy);
  ~CBandwidthEvaluatorProxy() override;

  /// Feeds a monitor's result. Answers the decision that nobody has fetched yet: the one that this
  /// led to or, while the evaluator waits for other monitors, that of a tick without feedback.
  std::optional<Evaluation> EvaluateAndFetch(uint32_t nowMs, const MonitorResult& result);

  void EnableProbingLocked(bool needPacing, uint32_t nowMs);
  void LoadIniConfig();

  void OnAdjustment(uint32_t nowMs, BandwidthState state, const NetworkMonitorReport* report,
                    INetworkMonitor* from) override;
  bool AddMonitor(INetworkMonitor* monitor) override;
  bool RemoveMonitor(INetworkMonitor* monitor) override;
  void SetConfig(const BandwidthEvaluatorConfig& config) override;
  void SetRequiredBandwidth(uint32_t bandwidth) override;

  /// While the policy "loss-based" probes, the sender counts as using all of the last bandwidth.
  void SetTotalSendRate(uint32_t rate) override;

  void EnableProbing(bool needPacing, uint32_t nowMs) override;
  void SetLogPrefix(const std::string& prefix) override;
  void SetPeriodicLogInterval(uint32_t intervalMs) override;
  void GetStabilityMetrics(AggregateNetworkMetricStats* stats) override;
  void SetEmulatorBandwidth(uint64_t bandwidth) override;
  void GetAggressiveSmoothness(std::vector<ConvergenceRecord>* records) override;

  /// As it stood at the last decision.
  void GetLastAdjustment(LastAdjustmentInfo* info) override;

  void EnableNetworkMetrics(bool enable) override;
  void ResetNetworkMetrics() override;
  int32_t SetOption(int32_t option, const void* value, uint32_t size) override;
  void ResetInherentLossDetector() override;
  void SetPairParamA(uint16_t first, uint16_t second) override;
  void SetPairParamB(uint16_t first, uint16_t second) override;
  void SetDelayControlParams(const DelayControlParams& params) override;
  DelayControlParams GetDelayControlParams() override;
  void SetProbingControlParams(const ProbingControlParams& params) override;
  ProbingControlParams GetProbingControlParams() override;
  void EnableFastProbing(bool enable) override;
  bool IsFastProbingEnabled() override;
  void EnableAgreedUpspeeding(bool enable) override;
  bool IsAgreedUpspeedingEnabled() override;
  void EnableBandwidthMetrics(bool enable) override;
  BandwidthMetrics GetAndResetBandwidthMetrics() override;
  BandwidthMetrics GetAndResetBandwidthMetricsBps() override;
  void ConfigureRobustRollback(const RobustRollbackParams& params) override;
  void EnableImmediateDowngrade(bool enable) override;
  bool IsImmediateDowngradeEnabled() override;
  void SetBandwidthEstimate(uint32_t estimateBps) override;

  // These do not reach the evaluator.
  bool AddSink(IBandwidthEvaluatorSink* /*sink*/) override { return true; }
  bool RemoveSink(IBandwidthEvaluatorSink* /*sink*/) override { return true; }
  void SetAdjustmentPolicy(AdjustmentPolicy /*policy*/) override {}
  bool AreAllMonitorsReported() override { return false; }

 private:
  void OnAdjustment(BandwidthState state, uint32_t bandwidth, const NetworkMonitorReport* report,
                    IBandwidthEvaluator* from) override;

  /// Runs inside the evaluation, and so under the lock.
  void OnEvaluatorAdjustment(const Evaluation& evaluation, IBandwidthEvaluator& from);

  Guarded<IBandwidthEvaluator> m_evaluator;
  const bool m_isUdp;
  const AdjustmentPolicy m_policy;

  Evaluation m_lastEvaluation;
  LastAdjustmentInfo m_lastAdjustment;
  bool m_isFresh = false;
};

}  // namespace lumo
