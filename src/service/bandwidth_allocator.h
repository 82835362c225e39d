#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <lumo/bandwidth_controller.h>

#include "service/bandwidth_history.h"
#include "service/bandwidth_split.h"
#include "service/enough_metrics.h"
#include "service/evaluator_proxy.h"
#include "service/service_wrapper.h"

namespace lumo {

/// Holds the legacy controller's services, fits the evaluator's range and start to what they ask
/// for, divides each bandwidth among them and tells them. Bandwidths are in bytes per second.
///
/// The send path, GetEnoughRatio and the switch for the minimum may come from any thread. All else
/// runs under the controller's mutex, and whatever calls the engine must expect it to come back.
class CBandwidthAllocate {
 public:
  using Service = std::shared_ptr<CServiceWrapper>;

  struct Config {
    uint32_t initBandwidth = 0;
    uint32_t maxBandwidth = 0;
    bool highInitBandwidth = false;
    bool isEstimatorDriven = false;
    std::function<bool(uint32_t requested, uint32_t& suggested)> suggestInitBandwidth;
  };

  // Both come before the first service.
  void SetBandwidthEvaluator(CBandwidthEvaluatorProxy* evaluator);
  void Configure(const Config& config);

  // Each of these four divides the bandwidth anew, and tells the active services.
  int32_t RegisterService(Service service, uint32_t serviceId);
  int32_t Resume(uint32_t serviceId);
  int32_t Pause(uint32_t serviceId);
  int32_t UnregisterService(uint32_t serviceId);

  /// Active or paused; empty for an unknown id.
  Service GetService(uint32_t serviceId) const;
  std::vector<uint32_t> GetServiceIds() const;

  /// -1 unless the service is active.
  int32_t ForwardFeedbackToService(uint32_t nowMs, uint32_t serviceId, NetworkMetric& metric,
                                   std::optional<MonitorResult>& result);

  // The send path.
  int32_t FeedbackDataSent(uint32_t nowMs, uint32_t serviceId, bool sendFailed, uint32_t length);
  int32_t NotifySendFail(uint32_t serviceId);

  /// Lets the service change how the audio share is sized.
  void SetAdaptiveAudoBandwidthToggle(uint32_t serviceId);

  /// Whether the evaluator's minimum is that of the audio's media alone.
  void EnableTopPriorityMinimum(bool enable);

  /// Takes the bandwidth to divide. True when the evaluation has taken a downgrade back.
  bool StoreEvaluation(const Evaluation& evaluation, bool isEstimatorDriven);

  /// Sums what the active services ask for. True when their media can use more than ever before.
  bool UpdateAggregateBandwidth();

  /// Whether the engine has set another maximum than the evaluator has.
  bool IsMaxBandwidthOutdated() const;

  /// Renews the evaluator's range and, until the first downgrade, lifts its bandwidth to what the
  /// media can use, or to the history's suggestion. A rollback lifts it to twice the peak of that.
  void TryToConfigEvaluator(bool useSuggestion, bool rollback);

  /// Offers the audio services their share.
  void ComputeWeightedShares(uint32_t bandwidth);

  void Allocate(BandwidthState reason);

  bool GetEnoughRatio(uint32_t nowMs, NetworkMetricStatsEx& stats);

  /// What the services are subscribed to, and the bandwidth that they share.
  BandwidthPair GetCallBandwidth() const;

 private:
  /// What one active service is told of the latest allocation.
  struct Notice {
    NetworkMonitorReport report;
    uint32_t allocated;
    uint32_t total;
    bool isEnough;
    SplitOutcome outcome;
    bool isEstimatorDriven;
  };

  /// False unless the service is paused. Traces why not.
  bool Activate(uint32_t serviceId);
  void Deactivate(uint32_t serviceId);
  void Reallocate(bool useSuggestion);

  /// Answers whether the bandwidth is enough.
  bool Divide();
  void NotifyServices(BandwidthState reason);
  std::vector<Service> CopyActiveServices() const;

  /// Nothing for a service that is no longer active.
  std::optional<Notice> NoticeFor(const CServiceWrapper& service) const;

  // These run under the mutex.
  std::vector<Service>::const_iterator FindActive(uint32_t serviceId) const;
  const Service* FindService(uint32_t serviceId) const;
  const Service* FindServiceOrTrace(const char* operation, uint32_t serviceId) const;
  void MarkLowestPriority();
  bool HasMoreThanAudio() const;
  bool UpdateEvaluatorRange();  ///< True when it has changed.
  uint32_t SuggestedBandwidth(uint32_t fallback) const;
  bool IsBandwidthEnough() const;
  SurplusRule ChooseSurplusRule() const;
  void CollectClaims();

  mutable std::recursive_mutex m_mutex;
  CBandwidthEvaluatorProxy* m_evaluator = nullptr;  ///< Not owned.
  Config m_config;
  BandwidthEvaluatorConfig m_evaluatorConfig;
  AdaptiveAudioBandwidthConfig m_audioConfig;
  bool m_hasTopPriorityMinimum = false;

  /// In ascending order of priority, and then in the order of their resumption.
  std::vector<Service> m_active;
  std::map<uint32_t, Service> m_paused;

  // The sums over the active services.
  uint32_t m_totalMinBW = 0;
  uint32_t m_maxTotalRequiredBW = 0;
  uint32_t m_maxSubscribedBW = 0;
  uint32_t m_maxTotalMediaRtpPacketBW = 0;
  uint32_t m_peakTotalMediaRtpPacketBW = 0;

  /// Where a controller starts unless it is told otherwise, in bytes per second.
  static constexpr uint32_t kUsualStartBandwidth = 320'000;

  // The latest evaluation, and before any the usual start.
  uint32_t m_rate = kUsualStartBandwidth;
  NetworkMonitorReport m_report;
  bool m_bBandwidthDowngraded = false;

  // The latest allocation.
  std::vector<BandwidthClaim> m_claims;  ///< One for each active service, in their order.
  SplitOutcome m_outcome;
  bool m_isEnough = false;
  CBandwidthEnoughMetrics m_enoughMetrics;
};

}  // namespace lumo
