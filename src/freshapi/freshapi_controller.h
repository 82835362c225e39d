#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <lumo/freshapi_controller.h>

#include "freshapi/freshapi_service_wrapper.h"
#include "freshapi/kovi_freshapi.h"
#include "service/controller_base.h"

namespace lumo {

/// The session-based controller. It decides nothing itself: it hands feedback and demands to one
/// rate-adaptation call, and the call's events to the listeners.
///
/// The call takes no lock, so whatever enters it holds the mutex. Most of its operations deliver
/// events, and a listener or a contact may then do anything to any service. So an operation holds
/// on to the service, never to its session's id, and only the services say whose an id is.
class CQoSBandwidthControllerFreshAPI final
    : public CControllerBase<IQoSBandwidthControllerFreshAPI> {
 public:
  explicit CQoSBandwidthControllerFreshAPI(const QoSGroupKey& key);
  ~CQoSBandwidthControllerFreshAPI() override;

  int32_t RegisterService(IQoSServiceContact* contact, IQoSServiceListener* listener,
                          uint32_t* serviceId, uint8_t priority, bool isUdp, uint8_t serviceKind,
                          uint8_t sessionType, uint32_t maxBandwidth,
                          const kovi::Call::FecPolicy* fecPolicy,
                          kovi::Call::RtxPolicy rtxPolicy) override;
  int32_t UnregisterService(uint32_t serviceId) override;
  int32_t PauseService(uint32_t serviceId) override;
  int32_t ResumeService(uint32_t serviceId) override;
  int32_t FeedbackNetworkMetrics(uint32_t nowMs, uint32_t serviceId, NetworkMetric* metric,
                                 uint64_t estimatorBandwidthBps) override;
  int32_t FeedbackDataSent(uint32_t nowMs, uint32_t serviceId, uint64_t reserved, uint32_t length,
                           bool isFec, bool isRtx, bool sendFailed) override;
  int32_t NotifySendBlock(uint32_t serviceId) override;
  void SetManualBandwidth(uint32_t bandwidth) override;
  bool GetNetworkMetricsEx(uint32_t nowMs, NetworkMetricStatsEx& stats) override;
  void TickKoviForMissingFeedback(uint32_t nowMs) override;
  void SetDredConfig(uint32_t serviceId, const kovi::LossBurstConfig* config) override;
  void ConfigureRobustRollback(const RobustRollbackParams& params) override;

  bool NotifyBandwidthEvent(const kovi::Call::Session& session,
                            const kovi::Call::BandwidthEvent& event, const uint32_t* time) override;
  int32_t ReInitService(uint32_t serviceId, const kovi::Call::FecPolicy* fecPolicy,
                        kovi::Call::RtxPolicy rtxPolicy) override;
  int32_t UpdateFecEncoderStatsFreshAPI(uint32_t serviceId,
                                        const kovi::FecEncodeStats* stats) override;
  int32_t UpdateFecFeedback(uint32_t serviceId, const FecFeedbackStats* stats) override;
  void EnableKoviFreshAPIRTX(uint32_t serviceId, bool enable) override;
  int32_t SetMaxResilienceDelay(uint32_t serviceId, uint32_t delayMs) override;
  int32_t SetMaxFecToRtpRatio(uint32_t serviceId, float ratio) override;
  bool SumServiceDemands() override;

  // These are the legacy controller's.
  void EnableProbing(bool /*needPacing*/) override {}
  void GetNetworkMetrics(AggregateNetworkMetricStats& /*stats*/) override {}
  void SetEmulatorBandwidth(const uint64_t& /*bandwidth*/) override {}
  void EnableInherentLossDetect(bool /*enable*/) override {}
  void EnableDynamicFecForAudio(bool /*enable*/) override {}
  void SetPairParamB(const uint32_t* /*value*/) override {}
  void SetPairParamA(const uint32_t* /*value*/) override {}

 private:
  using Session = kovi::Call::Session;
  using Service = CServiceWrapperFreshAPI;
  using ServicePtr = std::shared_ptr<Service>;

  bool SetUp(bool enableBandwidthEstimator) override;
  void EnableBandwidthMetrics() override;
  BandwidthMetrics GetAndResetBandwidthMetricsBps() override;
  BandwidthPair GetCallBandwidth() override;

  void CreateEstimator();
  void ConfigureCall(const QoSSettings& settings);

  // These trace an unknown service, and with `operation` once more in that one's name.
  ServicePtr FindService(uint32_t serviceId) const;
  ServicePtr FindService(uint32_t serviceId, const char* operation) const;
  Session GetSessionById(uint32_t serviceId, const char* operation) const;

  /// Null when the session is nobody's.
  ServicePtr FindOwner(Session session) const;

  void TraceUnknownService(uint32_t serviceId, const char* operation) const;

  /// For what needs the call but no service. Without a call, it traces `complaint`.
  bool HasProxy(const char* complaint) const;

  /// Runs `request(session)`, for an unknown service too: the proxy refuses its invalid session.
  /// The line about a failure ends in `label` and `value`.
  template <typename Request, typename Value = const char*>
  int32_t PassToSession(const char* name, uint32_t serviceId, Request request,
                        const char* label = "", Value value = "");

  bool OpenSession(Service& service, kovi::Call::SessionPolicy policy);
  int32_t CloseSession(Service& service);
  int32_t StartNewService(Service& service);
  int32_t RemoveService(Service& service);
  int32_t SetPaused(Service& service, bool isPaused);

  bool PushDemand(Service& service);
  bool SendReport(const Service& service, uint32_t nowMs, const kovi::RtcpReport& report);
  void SendSenderReport(const Service& service, uint32_t nowMs);
  void TryToSetCurrentTotalBandwidth(bool useSuggestedInit);

  /// Answers whether slides and main video share their bandwidth from now on.
  bool SetBandwidthSharingIfRequired();
  bool MarkServicesForSharing();

  // Each appends the services of its kind, and says whether there is one.
  bool ContentSessionIsActive(std::vector<uint32_t>& serviceIds) const;
  bool VideoMainSessionMoreThan180pIsActive(std::vector<uint32_t>& serviceIds) const;

  void DeliverEvent(Service& service, const kovi::Call::BandwidthEvent& event,
                    const KoviResult<uint32_t>& total, uint32_t timeMs);

  /// Null until Initialize, and so never while there is a service.
  std::unique_ptr<IKoviFreshAPI> m_pKoviFreshAPIProxy;

  std::map<uint32_t, ServicePtr> m_services;
  bool m_feedsEstimate = false;  ///< Whether the call is told the engine's estimate.
  bool m_isSharingActive = false;
  uint32_t m_lastRttMs = 0;

  // In bytes per second.
  uint32_t m_totalDemand = 0;
  uint32_t m_peakDemand = 0;
  uint32_t m_lastTotalBandwidth = 0;  ///< What went with the last event, to whichever service.

  /// Set for good by the first downgrade: the bandwidth jumps to the demand no more.
  bool bandwidthRollback = false;
};

}  // namespace lumo
