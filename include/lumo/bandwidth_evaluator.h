#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lumo/adjustment_policy.h>
#include <lumo/evaluator_metrics.h>
#include <lumo/evaluator_params.h>
#include <lumo/evaluator_sink.h>
#include <lumo/export.h>
#include <lumo/network_monitor.h>

namespace lumo {

/// Decides the sending bandwidth of one connection from the results of its network monitors, and
/// tells its sinks. Rates are in bytes per second unless a name says bits.
///
/// It evaluates inside OnAdjustment: once every monitor has reported, or the adjust interval has
/// passed. OnAdjustment with a null monitor is the tick of a connection whose feedback is missing:
/// its state and report are ignored, and in the backoff mode of DelayControlParams the sinks are
/// told a lower bandwidth.
///
/// Callers that share an evaluator serialise their calls. Only the bandwidth metrics may be read
/// from another thread at any time.
class IBandwidthEvaluator : public INetworkMonitorSink {
 public:
  /// Sinks are not owned, and are told in the order of their addresses. A sink may remove itself
  /// while it is told. False for null, and when nothing changes.
  virtual bool AddSink(IBandwidthEvaluatorSink* sink) = 0;
  virtual bool RemoveSink(IBandwidthEvaluatorSink* sink) = 0;

  /// Makes the evaluator a sink of the monitor, which it does not own. Remove a monitor before it
  /// is destroyed, and do not feed one whose evaluator is gone. False for null, and when nothing
  /// changes.
  virtual bool AddMonitor(INetworkMonitor* monitor) = 0;
  virtual bool RemoveMonitor(INetworkMonitor* monitor) = 0;

  /// Sets the bandwidth and its range, and forgets where the path was congested.
  virtual void SetConfig(const BandwidthEvaluatorConfig& config) = 0;

  /// Is only traced.
  virtual void SetRequiredBandwidth(uint32_t bandwidth) = 0;

  /// What the whole connection sends. While it is 0, the monitors' send rates are summed instead.
  virtual void SetTotalSendRate(uint32_t rate) = 0;

  /// Whether the sender wants more than it has, and will probe for it with padding. While it does
  /// not, results other than downgrades carry BANDWIDTH_REACH_MAX.
  virtual void EnableProbing(bool needPacing, uint32_t nowMs) = 0;

  /// The text at the start of the evaluator's trace lines.
  virtual void SetLogPrefix(const std::string& prefix) = 0;

  /// How often an uneventful result is traced as information; 60000 ms at first.
  virtual void SetPeriodicLogInterval(uint32_t intervalMs) = 0;

  /// Fills all but the convergence records from the network metrics. A query may add a record for
  /// the latest convergence to those that the evaluator keeps.
  virtual void GetStabilityMetrics(AggregateNetworkMetricStats* stats) = 0;

  /// The known capacity of an emulated link, for the emulator ratio; 0 for none.
  virtual void SetEmulatorBandwidth(uint64_t bandwidth) = 0;

  /// Appends all convergence records.
  virtual void GetAggressiveSmoothness(std::vector<ConvergenceRecord>* records) = 0;

  virtual void GetLastAdjustment(LastAdjustmentInfo* info) = 0;

  /// Whether results go into the network metrics; off at first.
  virtual void EnableNetworkMetrics(bool enable) = 0;

  /// Restarts the network metrics. The convergence records stay.
  virtual void ResetNetworkMetrics() = 0;

  /// Sets an EvaluatorOption. Answers 0; -1 for an unknown option, a null value or a wrong size; -2
  /// for a ratio that is not strictly between 0 and 1.
  virtual int32_t SetOption(int32_t option, const void* value, uint32_t size) = 0;

  /// Forgets that the link is, or may be, lossy by nature.
  virtual void ResetInherentLossDetector() = 0;

  /// Accepted, and without effect.
  virtual void SetPairParamA(uint16_t first, uint16_t second) = 0;
  virtual void SetPairParamB(uint16_t first, uint16_t second) = 0;

  virtual void SetDelayControlParams(const DelayControlParams& params) = 0;
  virtual DelayControlParams GetDelayControlParams() = 0;

  /// Also switches fast probing as the record says.
  virtual void SetProbingControlParams(const ProbingControlParams& params) = 0;
  virtual ProbingControlParams GetProbingControlParams() = 0;

  /// On UDP: raise the bandwidth in large steps, and only during a probe. Off at first; the policy
  /// "defer-downgrade" does so anyway.
  virtual void EnableFastProbing(bool enable) = 0;
  virtual bool IsFastProbingEnabled() = 0;

  /// Raise the bandwidth only when every monitor says so. Off at first.
  virtual void EnableAgreedUpspeeding(bool enable) = 0;
  virtual bool IsAgreedUpspeedingEnabled() = 0;

  /// Whether changes of the reported bandwidth are counted; off at first.
  virtual void EnableBandwidthMetrics(bool enable) = 0;

  /// Hands out the counts and starts them over. While they are off, both answer the counts as they
  /// were left, in bytes per second.
  virtual BandwidthMetrics GetAndResetBandwidthMetrics() = 0;
  virtual BandwidthMetrics GetAndResetBandwidthMetricsBps() = 0;

  virtual void ConfigureRobustRollback(const RobustRollbackParams& params) = 0;

  /// Evaluate a monitor's downgrade without waiting for the other monitors. Off at first.
  virtual void EnableImmediateDowngrade(bool enable) = 0;
  virtual bool IsImmediateDowngradeEnabled() = 0;

  /// Another estimator's opinion in bits per second, which is only traced.
  virtual void SetBandwidthEstimate(uint32_t estimateBps) = 0;

  /// Abandons a downgrade that is under way.
  virtual void SetAdjustmentPolicy(AdjustmentPolicy policy) = 0;

  /// Whether every monitor has reported since the last evaluation.
  virtual bool AreAllMonitorsReported() = 0;
};

/// An evaluator that starts at `initBandwidth` bytes per second, or at 184320 for 0. Any connection
/// type other than UDP counts as TCP. The caller owns it, and gives it to
/// DestroyBandwidthEvaluator.
LUMO_API IBandwidthEvaluator* CreateBandwidthEvaluator(ConnectionType connectionType,
                                                       uint32_t initBandwidth,
                                                       AdjustmentPolicy policy);

/// Does nothing for null.
LUMO_API void DestroyBandwidthEvaluator(IBandwidthEvaluator* evaluator);

}  // namespace lumo
