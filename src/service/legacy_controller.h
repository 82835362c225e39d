/*
 * Declares a bandwidth controller for one group of services, which joins an evaluator behind a
 * lock, an allocator and a meter of the send rate. The evaluator is created during initialisation,
 * and until then Evaluator() gives callers null. The state is divided among several locks: whole
 * operations are serialised by the controller, the evaluator has the lock of its proxy, and the
 * meter has a mutex of its own, so that a sent packet does not need the controller's.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <lumo/bandwidth_controller.h>
#include <lumo/evaluator_sink.h>

#include "foundations/rate_meter.h"
#include "service/bandwidth_allocator.h"
#include "service/controller_base.h"
#include "service/evaluator_proxy.h"

namespace lumo {

/// The legacy controller. A feedback record goes through its service's monitor to the one
/// evaluator, and the evaluator's decision through the allocator to every listener, all inside the
/// call that brought the record.
class CQoSBandwidthController final : public CControllerBase<IQoSBandwidthControllerCommon>,
                                      public IBandwidthEvaluatorSink {
 public:
  explicit CQoSBandwidthController(const QoSGroupKey& key);
  ~CQoSBandwidthController() override;

  void EnableProbing(bool needPacing) override;
  // If the allocator refuses the service, *serviceId is 0 afterwards. The arguments sessionType,
  // maxBandwidth, fecPolicy and rtxPolicy have no effect here.
  int32_t RegisterService(IQoSServiceContact* contact, IQoSServiceListener* listener,
                          uint32_t* serviceId, uint8_t priority, bool isUdp, uint8_t serviceKind,
                          uint8_t sessionType, uint32_t maxBandwidth,
                          const kovi::Call::FecPolicy* fecPolicy,
                          kovi::Call::RtxPolicy rtxPolicy) override;
  int32_t UnregisterService(uint32_t serviceId) override;
  int32_t PauseService(uint32_t serviceId) override;
  int32_t ResumeService(uint32_t serviceId) override;
  // The estimate is in bits per second, while an Evaluation holds bytes per second. When the
  // estimator is in charge, 8,000,000 becomes a bandwidth of 1,000,000.
  int32_t FeedbackNetworkMetrics(uint32_t nowMs, uint32_t serviceId, NetworkMetric* metric,
                                 uint64_t estimatorBandwidthBps) override;
  // The flags isFec and isRtx are ignored, so repair data and repeated packets count towards the
  // send rate like others.
  int32_t FeedbackDataSent(uint32_t nowMs, uint32_t serviceId, uint64_t reserved, uint32_t length,
                           bool isFec, bool isRtx, bool sendFailed) override;
  int32_t NotifySendBlock(uint32_t serviceId) override;
  void GetNetworkMetrics(AggregateNetworkMetricStats& stats) override;
  void SetEmulatorBandwidth(const uint64_t& bandwidth) override;
  // In bytes per second, with 0 to lift the override. Nothing is reallocated at once: the value
  // acts on the next decision that FeedbackNetworkMetrics fetches.
  void SetManualBandwidth(uint32_t bandwidth) override { m_manualBandwidth = bandwidth; }
  bool GetNetworkMetricsEx(uint32_t nowMs, NetworkMetricStatsEx& stats) override;
  void EnableInherentLossDetect(bool enable) override;
  void EnableDynamicFecForAudio(bool enable) override;
  void TickKoviForMissingFeedback(uint32_t nowMs) override;
  void SetDredConfig(uint32_t /*serviceId*/, const kovi::LossBurstConfig* /*config*/) override {}
  void ConfigureRobustRollback(const RobustRollbackParams& params) override;
  void SetPairParamB(const uint32_t* value) override;
  void SetPairParamA(const uint32_t* value) override;

  /// Allocates a decision from elsewhere. Those of the controller's own evaluator are fetched.
  void OnAdjustment(BandwidthState state, uint32_t bandwidth, const NetworkMonitorReport* report,
                    IBandwidthEvaluator* from) override;

 private:
  static constexpr float kSendRateWindowSec = 1;

  bool SetUp(bool enableBandwidthEstimator) override;
  // Must follow SetUp, which creates the evaluator.
  void EnableBandwidthMetrics() override { m_evaluator->EnableBandwidthMetrics(true); }
  BandwidthMetrics GetAndResetBandwidthMetricsBps() override;
  BandwidthPair GetCallBandwidth() override { return m_allocator.GetCallBandwidth(); }

  koviv2::BandwidthEstimatorSettings ConfigureBandwidthEstimator();
  bool DoTogglesLetEstimatorDrive() const;
  void ConfigureEvaluator(const BandwidthEvaluatorConfig& config, const QoSSettings& settings);

  /// For callers without the mutex. Null before Initialize.
  CBandwidthEvaluatorProxy* Evaluator() { return IsInitialized() ? m_evaluator.get() : nullptr; }

  CBandwidthAllocate::Service FindServiceOrTrace(const char* operation, uint32_t serviceId) const;
  int32_t RemoveService(CServiceWrapper& service);
  void ReportSendRate();
  void ApplyOverrides(Evaluation& evaluation, uint32_t estimateBps);
  void OnEvaluatedBandwidth(const Evaluation& evaluation, bool isEstimatorDriven);

  // Declared before m_allocator and so destroyed after it, because the allocator holds a plain
  // pointer to it.
  std::unique_ptr<CBandwidthEvaluatorProxy> m_evaluator;
  CBandwidthAllocate m_allocator;
  // While set, each estimate is passed to the evaluator ahead of the evaluation.
  bool m_isEstimatorEnabled = false;
  // While set, the estimate also replaces the bandwidth of a fetched decision, but the state
  // remains that of the evaluator or of the manual override.
  bool m_isEstimatorDriven = false;

  /// Atomic, because the manager sets it under its own mutex.
  std::atomic<uint32_t> m_manualBandwidth = 0;

  // Guards the two members below, which both the send path and ReportSendRate use.
  std::mutex m_meterMutex;
  kovi::CRateMeter m_sendRateMeter{kSendRateWindowSec};
  std::optional<uint32_t> m_unreportedSendMs;  ///< Of the last packet, until the evaluator knows.
};

}  // namespace lumo
