#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <lumo/media_service.h>

#include "foundations/rate_meter.h"
#include "service/monitor_proxy.h"

namespace lumo {

/// What the engine says of a service when it registers it.
struct ServiceRegistration {
  uint32_t serviceId = 0;
  IQoSServiceContact* contact = nullptr;
  IQoSServiceListener* listener = nullptr;
  uint8_t priority = 0;
  uint8_t serviceKind = 0;
};

/// One registered media service: the way to the engine's contact and listener, the contact's last
/// answers and, for the legacy controller, the service's monitor and meters. Bandwidths are in
/// bytes per second.
///
/// Everything runs under the controller's mutex, but for the two operations of the send path. What
/// calls the engine may come back to the controller and unregister this very service, so the caller
/// holds a shared pointer meanwhile, and looks again afterwards.
class CServiceWrapper {
 public:
  /// While `isControllerReleased` is set, the wrapper counts as detached.
  CServiceWrapper(const ServiceRegistration& registration, const bool& isControllerReleased);
  virtual ~CServiceWrapper() = default;

  /// Makes the monitor, and asks the contact for the first time.
  virtual void Initialize(bool isUdp, bool usePolicy, bool isNotAudio);

  /// Completes the record, feeds it to the monitor and asks the contact again. `result` is empty
  /// when the monitor dropped the record.
  virtual int32_t FeedbackNetworkMetrics(uint32_t nowMs, NetworkMetric& metric,
                                         std::optional<MonitorResult>& result);

  // The send path, which any thread may take at any time.
  virtual void FeedbackDataSent(uint32_t nowMs, bool sendFailed, uint32_t bytes);
  void NotifySendBlock();

  // These call the engine, unless the wrapper is detached.
  void SetBandwidthBoost(bool isBoosted);
  void SetBandwidthEnough(bool isEnough);
  void NotifyListener(BandwidthState reason, const NetworkMonitorReport& report, uint32_t allocated,
                      uint32_t total, bool isInsufficient, bool isEstimatorDriven);
  virtual void NotifyBandwidthEvent(const kovi::Call::BandwidthEvent& /*event*/,
                                    const KoviResult<uint32_t>& /*total*/,
                                    const KoviResult<kovi::FecConfig>& /*fecConfig*/,
                                    const KoviResult<kovi::RtxConfig>& /*rtxConfig*/,
                                    uint32_t /*timeMs*/, uint32_t /*rttMs*/) {}
  void ForwardContactNotify(AdaptiveAudioBandwidthConfig* config);

  /// Offers a share, and keeps the one that the service takes.
  void SetShare(uint32_t proposedShare);

  /// Asks the contact for all its answers.
  void Refresh();

  /// The engine is not called again, not even by an operation that is under way.
  void Detach() { m_isDetached = true; }
  bool IsAttached() const { return !m_isDetached && !m_isControllerReleased; }

  /// Null before Initialize.
  virtual INetworkMonitor* GetNetworkMonitor() { return m_monitor.get(); }

  uint32_t GetServiceId() const { return m_registration.serviceId; }
  uint8_t GetPriority() const { return m_registration.priority; }

  /// Held to 0..1.
  void SetLossRatio(float lossRatio);
  float GetLossRatio() const { return m_lossRatio; }

  /// The first argument of the contact's GetRequiredBandwidth.
  void SetRequiredFlag(bool isLowestPriority) { m_requiredFlag = isLowestPriority; }
  bool GetRequiredFlag() const { return m_requiredFlag; }

  // The contact's last answers.
  uint32_t GetSubscribedBandwidth() const { return m_subscribedBandwidth; }
  uint32_t GetRequiredBandwidth() const { return m_requiredBandwidth; }
  uint32_t GetMinBandwidth() const { return m_minBandwidth; }
  uint32_t GetMinMediaBandwidth() const { return m_minMediaBandwidth; }
  bool WantsBandwidthBoost() const { return m_wantsBoost; }
  uint32_t GetBoostBandwidth() const { return m_boostBandwidth; }
  uint32_t GetMediaRtpBandwidth() const { return m_mediaRtpBandwidth; }
  uint32_t GetShare() const { return m_share; }  ///< 0 for none.

  /// A little above what the service has been sending; 0 until it has sent something.
  uint32_t GetSendRateCap() const { return m_sendRateCap; }

 protected:
  /// Null once the wrapper is detached.
  IQoSServiceListener* Listener() const { return IsAttached() ? m_registration.listener : nullptr; }

  /// The last argument of the contact's GetRequiredBandwidth.
  bool m_isNotAudio = false;

 private:
  /// The meters' shortest window, which is 100 ms.
  static constexpr float kMeterWindowSec = 0;

  void ConfigureMonitor(bool isUdp, bool usePolicy);

  const ServiceRegistration m_registration;
  const bool& m_isControllerReleased;
  bool m_isDetached = false;
  std::unique_ptr<CNetworkMonitorProxy> m_monitor;

  float m_lossRatio = 0;
  bool m_requiredFlag = false;

  uint32_t m_subscribedBandwidth = 0;
  uint32_t m_requiredBandwidth = 0;
  uint32_t m_minBandwidth = 0;
  uint32_t m_minMediaBandwidth = 0;
  bool m_wantsBoost = false;
  uint32_t m_boostBandwidth = 0;
  uint32_t m_mediaRtpBandwidth = 0;
  uint32_t m_share = 0;

  std::mutex m_meterMutex;
  kovi::CRateMeter m_sentBytes{kMeterWindowSec};
  kovi::CRateMeter m_sentPackets{kMeterWindowSec};
  uint32_t m_capSecond = 0;  ///< The second of the tick in which the cap was last worked out.
  std::atomic<uint32_t> m_sendRateCap = 0;
};

}  // namespace lumo
