/*
 * Declares the evaluator, whose methods are spread over several sources and work on one set of
 * members. Reports enter through OnAdjustment, wait in m_monitors, are aggregated into m_state,
 * and leave through Adjustment. The setters mostly store a value that a later evaluation reads.
 * The class holds no lock of its own, so calls need to be serialized by the caller. The order of
 * the members matters too, as some initializers read members declared above them.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lumo/bandwidth_evaluator.h>

#include "evaluation/backoff_delay_controller.h"
#include "evaluation/bandwidth_change_stats.h"
#include "evaluation/congestion_control.h"
#include "evaluation/downgrade_control.h"
#include "evaluation/inherent_loss_detector.h"
#include "evaluation/network_metrics.h"
#include "evaluation/oscillation_damper.h"
#include "evaluation/padding_probe_trigger.h"
#include "evaluation/udp_loss_rollback.h"
#include "foundations/running_stats.h"
#include "foundations/sink_set.h"
#include "foundations/tick_timer.h"

namespace lumo {

/// The latest result of one registered monitor.
struct MonitorReportEntry {
  // Not owned, and also the key by which the entry is found. The monitor has to stay alive until
  // RemoveMonitor, which still calls it.
  INetworkMonitor* monitor = nullptr;
  bool reported = false;  ///< Since the last evaluation.
  // Stays at hold until the first report overwrites it.
  BandwidthState state = BANDWIDTH_HOLD;
  NetworkMonitorReport report{};
  // Restarted with every report of this monitor, using the caller's clock, so that the age of the
  // entry can be told.
  tick_timer lastReport{};

  /// Whether it still speaks for the path.
  bool IsFresh(uint32_t nowMs) const;
};

/// Folds the results of its monitors into one state, moves the bandwidth by it, and tells its
/// sinks. Rates are in bytes per second, and are traced in bits.
class CBandwidthEvaluator final : public IBandwidthEvaluator {
 public:
  CBandwidthEvaluator(bool isUdp, uint32_t initBandwidth, AdjustmentPolicy policy);

  // The report is copied into the monitor's entry, so it need only live for the call. A null
  // `from` stands for missing feedback. A monitor with a null report changes nothing, except that
  // the very first call starts the interval and applies the range.
  void OnAdjustment(uint32_t nowMs, BandwidthState state, const NetworkMonitorReport* report,
                    INetworkMonitor* from) override;
  bool AddSink(IBandwidthEvaluatorSink* sink) override { return m_sinks.Add(sink); }
  bool RemoveSink(IBandwidthEvaluatorSink* sink) override { return m_sinks.Remove(sink); }
  bool AddMonitor(INetworkMonitor* monitor) override;
  bool RemoveMonitor(INetworkMonitor* monitor) override;
  void SetConfig(const BandwidthEvaluatorConfig& config) override;
  void SetRequiredBandwidth(uint32_t bandwidth) override;
  // Prevails over the reported send rate from the next evaluation on, until it is set back to 0.
  void SetTotalSendRate(uint32_t rate) override { m_totalSendRate = rate; }
  void EnableProbing(bool needPacing, uint32_t nowMs) override;
  void SetLogPrefix(const std::string& prefix) override;
  void SetPeriodicLogInterval(uint32_t intervalMs) override { m_logIntervalMs = intervalMs; }
  void GetStabilityMetrics(AggregateNetworkMetricStats* stats) override;
  void SetEmulatorBandwidth(uint64_t bandwidth) override { m_emulatorBandwidth = bandwidth; }
  void GetAggressiveSmoothness(std::vector<ConvergenceRecord>* records) override;
  void GetLastAdjustment(LastAdjustmentInfo* info) override;
  void EnableNetworkMetrics(bool enable) override { m_networkMetricsEnabled = enable; }
  void ResetNetworkMetrics() override { m_networkMetrics.Reset(); }
  int32_t SetOption(int32_t option, const void* value, uint32_t size) override;
  void ResetInherentLossDetector() override { m_lossDetector.Reset(); }
  // Accepted without effect, like SetPairParamB.
  void SetPairParamA(uint16_t /*first*/, uint16_t /*second*/) override {}
  void SetPairParamB(uint16_t /*first*/, uint16_t /*second*/) override {}
  void SetDelayControlParams(const DelayControlParams& params) override;
  // Returns a copy, so a change to it counts only once it is passed to SetDelayControlParams.
  DelayControlParams GetDelayControlParams() override { return m_delayController.Params(); }
  void SetProbingControlParams(const ProbingControlParams& params) override;
  ProbingControlParams GetProbingControlParams() override { return m_probeTrigger.Params(); }
  void EnableFastProbing(bool enable) override;
  bool IsFastProbingEnabled() override { return m_fastProbing; }
  void EnableAgreedUpspeeding(bool enable) override { m_agreedUpspeeding = enable; }
  bool IsAgreedUpspeedingEnabled() override { return m_agreedUpspeeding; }
  void EnableBandwidthMetrics(bool enable) override { m_changeStats.Enable(enable); }
  BandwidthMetrics GetAndResetBandwidthMetrics() override { return m_changeStats.GetAndReset(); }
  BandwidthMetrics GetAndResetBandwidthMetricsBps() override;
  void ConfigureRobustRollback(const RobustRollbackParams& params) override { m_robust = params; }
  void EnableImmediateDowngrade(bool enable) override { m_immediateDowngrade = enable; }
  bool IsImmediateDowngradeEnabled() override { return m_immediateDowngrade; }
  void SetBandwidthEstimate(uint32_t estimateBps) override { m_estimateBps = estimateBps; }
  void SetAdjustmentPolicy(AdjustmentPolicy policy) override;
  bool AreAllMonitorsReported() override;

 private:
  using Report = NetworkMonitorReport;
  // Declaring it is enough here, as it only appears in signatures. It must be complete wherever
  // SumFreshMonitors is defined or called.
  struct MonitorTotals;

  // bandwidth_evaluator.cpp
  bool AddMonitorReport(INetworkMonitor* monitor);
  // Stores the result, then decides whether it is time to evaluate.
  void OnMonitorReport(uint32_t nowMs, BandwidthState state, const Report& report,
                       INetworkMonitor* monitor);
  bool UpdateReport(uint32_t nowMs, BandwidthState state, const Report& report,
                    INetworkMonitor* monitor);
  // The only step that starts the adjust interval over once the first call has started it.
  void Evaluate(uint32_t nowMs);
  void OnMissingFeedback(uint32_t nowMs);
  // Saves the value held to the range, which may differ from the argument. Read m_bandwidth
  // afterwards for the one in force.
  void SetBandwidth(uint32_t bandwidth);
  uint32_t InRange(uint32_t bandwidth) const;
  uint32_t InputRate(const Report& report) const;
  // Compares with <= because the bandwidth can lie below the minimum: when the maximum is the
  // lower of the two, or when a small initial value has not yet been held to the range.
  bool IsAtMinimum() const { return m_bandwidth <= m_minBandwidth; }

  // evaluator_aggregation.cpp
  void GetAggregateMetricsAndState(uint32_t nowMs, Report& report, BandwidthState& state);
  MonitorTotals SumFreshMonitors(uint32_t nowMs) const;
  void AverageLoss(uint32_t nowMs, const MonitorTotals& totals, Report& report) const;
  BandwidthState WeighUdpMonitors(uint32_t nowMs, const MonitorTotals& totals,
                                  float weightedLoss) const;
  BandwidthState WeighTcpMonitors(const MonitorTotals& totals) const;
  bool IsWeightedLossNoCongestion(uint32_t nowMs, const MonitorTotals& totals,
                                  float weightedLoss) const;
  BandwidthState CheckLossRollback(BandwidthState state, const Report& report);
  void StartNextRound(BandwidthState state);

  // evaluator_decisions.cpp
  void AdjustBandwidth(uint32_t nowMs, BandwidthState& state, const Report& report);
  // The state comes by reference, as in AdjustBandwidth. Evaluate passes m_state itself, so a
  // state rewritten during the decision is what the delay controller, Adjustment and a later
  // OnMissingFeedback see.
  void HoldBandwidth(uint32_t nowMs, BandwidthState& state, const Report& report);
  void RollBackBandwidth(uint32_t nowMs, uint32_t recvRate);
  // `wasProbing` is the probing state from before the decision, which can no longer be read from
  // the trigger by then.
  void UpdatePacingState(uint32_t nowMs, bool wasProbing, float lossRate);
  bool IsProbeDegraded(uint32_t nowMs) const;

  // evaluator_downgrade.cpp
  void AdjustBandwidthDownForTCP(uint32_t nowMs, BandwidthState& state, uint32_t recvRate,
                                 uint32_t sendRate);
  bool TrackSendBlocks(uint32_t nowMs, BandwidthState state, bool sendRateIsLower);
  void ResetSendRateStats();
  void AdjustBandwidthDownForUDP(uint32_t nowMs, BandwidthState& state, const Report& report);
  void ShiftDown(uint32_t nowMs, BandwidthState& state, uint32_t recvRate, uint32_t target);
  uint32_t GetUDPEstBW(uint32_t recvRate) const;

  // evaluator_upgrade.cpp
  void AdjustBandwidthUp(uint32_t nowMs, BandwidthState& state, const Report& report);
  void RecoverFromDrain();
  void StepUp(uint32_t nowMs, BandwidthState& state, const Report& report, uint32_t sendRate);
  float DoAdjustBandwidthUp(uint32_t& target, float lossRate);
  bool IsTimeToStepUp(uint32_t nowMs, float gain);
  uint32_t UpLimit(const Report& report, uint32_t sendRate, float gain) const;
  uint32_t FollowTcpSendRate(uint32_t target, uint32_t sendRate) const;
  bool WantsFastProbing() const;
  // Always false on TCP, whatever WantsFastProbing says.
  bool IsFastMode() const { return m_isUdp && WantsFastProbing(); }
  bool TakesLargeSteps() const;

  // evaluator_inherent_loss.cpp
  void HandleInherentLossWhenBandwidthDown(uint32_t nowMs, BandwidthState& state,
                                           const Report& report);
  void HandleInherentLossWhenBandwidthUp(uint32_t nowMs, BandwidthState& state,
                                         const Report& report);
  void HandleInherentLossWhenBandwidthHold(uint32_t nowMs, BandwidthState& state,
                                           const Report& report);
  CInherentLossDetector::DETECTION_STATE StepLossDetector(uint32_t nowMs, BandwidthState& state,
                                                          const Report& report);
  void HandleLossyDetectionResult(BandwidthState& state);
  // Asks the detector each time instead of keeping a flag, so the two cannot disagree.
  bool IsLossyLink() const { return m_lossDetector.State() == CInherentLossDetector::ADJUSTOFF; }

  // evaluator_notification.cpp
  void Adjustment(uint32_t nowMs, BandwidthState state, uint32_t bandwidth, Report report);
  uint32_t Shade(uint32_t bandwidth, BandwidthState state) const;
  void TraceAdjustment(uint32_t nowMs, BandwidthState state, uint32_t bandwidth, uint32_t reported,
                       const Report& report);
  bool IsNews(uint32_t nowMs, BandwidthState state) const;
  void TraceRecentMetrics() const;

  // evaluator_options.cpp
  void SetDecreaseFloor(float ratio);

  // Must stay declared above m_congestionControl, whose initializer reads it. Members are
  // initialized in the order of their declaration, not in that of the constructor's list.
  const bool m_isUdp;
  SinkSet<IBandwidthEvaluatorSink> m_sinks;
  std::vector<MonitorReportEntry> m_monitors;  ///< In the order of their registration.

  // The configuration.
  uint32_t m_minBandwidth = 15'360;
  // In bytes per second, so the default range of 15,360 to 460,800 is 122,880 to 3,686,400 bits
  // per second. Storing a new bound does not move m_bandwidth by itself; the bound takes hold when
  // SetBandwidth next runs.
  uint32_t m_maxBandwidth = 460'800;
  // Once this much time has passed since the last evaluation, a single report is enough for the
  // next one. It also spaces the handling of silence.
  uint32_t m_adjustIntervalMs = 600;
  float m_decreaseRatio = 0.95f;
  float m_decreaseFloor = 0;
  AdjustmentPolicy m_policy = AdjustmentPolicy::BasicHybrid;
  RobustRollbackParams m_robust;
  bool m_fastProbing = false;
  bool m_agreedUpspeeding = false;
  // When set, one report with a downgrading state is evaluated at once. The other monitors may
  // then count with results from before this round.
  bool m_immediateDowngrade = false;
  bool m_bandwidthRollback = true;

  // Where the evaluations stand.
  uint32_t m_bandwidth;
  // Kept between evaluations because OnMissingFeedback, which aggregates nothing, passes it on
  // again.
  BandwidthState m_state = BANDWIDTH_HOLD;
  // 0 means not set; InputRate then falls back to the report.
  uint32_t m_totalSendRate = 0;
  uint32_t m_drainRecvRate = 0;  ///< What to go back to after a drain; 0 when there is nothing.
  // Marks the last evaluation, or the first OnAdjustment before there was one. Silence does not
  // restart it, so after the interval each call without a monitor gets through to the delay
  // controller.
  tick_timer m_lastAdjustment;
  // Marks the last report from a monitor, known or not. The length of a silence is counted from
  // here.
  tick_timer m_lastReport;
  LastAdjustmentInfo m_lastAdjustmentInfo;

  // A run of blocked sends on TCP, and what was sent meanwhile.
  uint32_t m_sendBlockCount = 0;
  tick_timer m_firstBlock;
  // Takes one InputRate sample per evaluation, and only while m_sendBlockCount is above 0.
  CRunningStats m_sendRateStats;

  // The controls.
  CongestionControl m_congestionControl{m_isUdp, m_minBandwidth};
  // The pointer is const, so the damper made in the constructor stays for the evaluator's whole
  // life; only its inner state can change.
  const std::unique_ptr<COscillationDamper> m_damper;
  // Empty until it is assigned, unlike the damper. Evaluate uses it without a check, so it must be
  // set before the first evaluation, and a replacement must never leave it null.
  std::unique_ptr<CDowngradeControl> m_downgradeControl;
  // Reads m_bandwidth, which therefore has to stay declared above it.
  CPaddingProbeTrigger m_probeTrigger{m_bandwidth};
  CBackoffDelayController m_delayController;
  CInherentLossDetector m_lossDetector;
  CUDPLossRollback m_lossRollback;

  // Metrics and tracing.
  bool m_networkMetricsEnabled = false;
  CNetworkMetrics m_networkMetrics;
  uint64_t m_emulatorBandwidth = 0;
  CBandwidthChangeStats m_changeStats;
  std::string m_logPrefix;
  uint32_t m_logIntervalMs = 60'000;
  tick_timer m_lastLogged;
  BandwidthState m_lastLoggedState = BANDWIDTH_HOLD;
  uint32_t m_estimateBps = 300'000;
};

}  // namespace lumo
