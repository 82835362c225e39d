#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <lumo/bandwidth_controller.h>
#include <ozu/config_store.h>

#include "foundations/option_payload.h"
#include "foundations/service_trace.h"
#include "service/adaptive_init_bandwidth.h"
#include "service/controller_handle.h"
#include "service/estimator_proxy.h"
#include "service/feature_toggles.h"
#include "service/group_key_name.h"
#include "service/metrics_report.h"
#include "service/qos_manager.h"
#include "service/transport.h"
#include "service/user_count.h"

namespace lumo {

/// Both controllers back off when the delay grows or feedback stops.
inline constexpr DelayControlParams kControllerDelayControl{.mode = 1, .enabled = 1};

/// What the two controllers share: the key, the users and references, the frame of Initialize, the
/// store with its metrics report, the adaptive start, the shared estimator, and a safe end.
///
/// It is a template so that an interface with more operations can continue the slots of
/// IQoSBandwidthControllerCommon.
template <std::derived_from<IQoSBandwidthControllerCommon> Interface>
class CControllerBase : public Interface {
 public:
  int32_t Initialize(bool isUdp, uint64_t /*reserved*/, bool usePolicy, bool highInitBandwidth,
                     bool enableBandwidthEstimator) final {
    const Operation operation(*this);
    m_highInitBandwidth = highInitBandwidth;
    if (m_isInitialized) return kSuccess;

    m_isUdp = isUdp;
    m_usePolicy = usePolicy;
    if (!SetUp(enableBandwidthEstimator)) return kFailure;
    StartMetricsReports();
    m_adaptiveInitBandwidth.SetBandwidthCallback([this] {
      const std::lock_guard lock(m_mutex);
      return GetCallBandwidth();
    });
    m_isInitialized = true;
    return kSuccess;
  }

  uint32_t Release() final { return RemoveUser(); }

  bool IsGlobalFlagSet() final { return CQoSManager::IsGlobalFlagSet(); }

  bool GetSuggestedInitBandwidth(uint32_t requested, uint32_t& suggested) final {
    return m_isUdp && !m_highInitBandwidth &&
           m_adaptiveInitBandwidth.LookupAndGetSuggestedInitBandwidth(requested, suggested);
  }

  void EnableAdaptiveInitBandwidth(uint32_t callId) final {
    if (!m_isAdaptiveConfigured.exchange(true)) m_adaptiveInitBandwidth.Configure(callId);
  }

  int32_t SetCallId(uint32_t callId) final {
    const std::lock_guard lock(m_mutex);
    m_metricsSubscriber->SetCallId(callId);
    return m_store.SetCallId(callId);
  }

  bool AddUser() final { return m_users.Add(); }

  uint32_t RemoveUser() final {
    if (!m_users.Remove()) return 0;
    CQoSManager::GetInstance().DestroyBandwidthController(m_key, *this);
    DetachServices();
    return this->ReleaseReference();
  }

  /// Ends the callbacks of the timer and the store while the whole controller is still there.
  void OnReferenceDestory() final {
    m_adaptiveInitBandwidth.StopRecording();
    m_metricsSubscriber.reset();
    delete this;
  }

 protected:
  /// Holds the mutex and a reference through an operation that may call the engine, whose callback
  /// may release the controller. Not for the threads of the timer and the store, which may still
  /// run when no reference is left.
  class Operation {
   public:
    explicit Operation(CControllerBase& controller)
        : m_reference(Retain(controller)), m_lock(controller.m_mutex) {}

   private:
    const ControllerHandle m_reference;
    const std::lock_guard<std::recursive_mutex> m_lock;
  };

  /// Takes the reference that the manager's map will own. The class name begins the trace lines.
  CControllerBase(const QoSGroupKey& key, const char* className)
      : m_key(key), m_className(className) {
    this->AddReference();
  }

  ~CControllerBase() override { CQoSManager::GetInstance().SetBandwidthEstimator(nullptr); }

  std::string KeyName() const { return GroupKeyName(m_key); }
  const ozuStore::OzuConfigHelper& Store() const { return m_store; }

  // Any thread may ask these without the mutex.
  bool IsInitialized() const { return m_isInitialized; }
  bool IsUdp() const { return m_isUdp; }
  bool HasHighInitBandwidth() const { return m_highInitBandwidth; }
  bool HasTransportMismatch() const { return m_hasTransportMismatch; }

  bool UsesPolicy() const { return m_usePolicy; }

  /// Set by the last user's release. Each service wrapper watches it, which detaches them all at
  /// once, even one that is still being registered.
  const bool& IsReleased() const { return m_isReleased; }

  /// Where the controller starts, in bytes per second.
  uint32_t InitialBandwidth() const {
    if (m_highInitBandwidth) return kHighInitBandwidth;
    const uint32_t configured = CQoSManager::GetInstance().GetInitBandwidth();
    return configured != 0 ? configured : kDefaultInitBandwidth;
  }

  /// In bytes per second.
  uint32_t MaxBandwidth() const {
    return m_highInitBandwidth ? kDefaultMaxBandwidth
                               : CQoSManager::GetInstance().GetMaxBandwidth();
  }

  /// Makes a transport-wide estimator, which is the process's shared one from now on.
  void ShareEstimator(const koviv2::BandwidthEstimatorSettings& settings) {
    m_estimator = std::make_shared<CBandwidthEstimatorProxy>(settings);
    CQoSManager::GetInstance().SetBandwidthEstimator(m_estimator);
    if (!m_estimator->HasEstimator()) {
      SERVICE_TRACE(Error, m_className << "::Initialize, Failed to create BandwidthEstimator");
    }
  }

  /// Whether RegisterService may go on with these arguments. Traces why not.
  bool AcceptsRegistration(const IQoSServiceContact* contact, const IQoSServiceListener* listener,
                           const uint32_t* serviceId, uint8_t priority) const {
    if (contact == nullptr || listener == nullptr) {
      SERVICE_TRACE(Error, m_className << "::RegisterService, GroupKey=" << KeyName()
                                       << ", pContact=" << contact << ", pListener=" << listener);
      return false;
    }
    if (!m_isInitialized) {
      SERVICE_TRACE(Error, m_className << "::RegisterService, Not Initilized!!!");
      return false;
    }
    if (priority >= kPriorityCount) {
      SERVICE_TRACE(Error, m_className << "::RegisterService, GroupKey=" << KeyName()
                                       << ", Priority invalid: " << priority);
      return false;
    }
    return serviceId != nullptr;
  }

  uint32_t NextServiceId() { return ++m_lastServiceId; }

  void NoteServiceTransport(bool isUdp) {
    if (isUdp == m_isUdp) return;
    m_hasTransportMismatch = true;
    SERVICE_TRACE(Warning, m_className << "::RegisterService: Transport mode doesn't match, "
                                       << "controllerTpMode=" << TransportName(m_isUdp)
                                       << ", serviceTpMode=" << TransportName(isUdp));
  }

  /// Adds the call's bandwidth to the history, as before a service pauses.
  void RecordBandwidthHistory() { m_adaptiveInitBandwidth.RecordBandwidthHistory(true); }

  /// Guards the controller and its service wrappers. An operation that calls no contact or listener
  /// may take it directly; the others use an Operation.
  std::recursive_mutex m_mutex;

 private:
  // In bytes per second.
  static constexpr uint32_t kDefaultInitBandwidth = 320'000;
  static constexpr uint32_t kHighInitBandwidth = 1'280'000;

  static constexpr uint8_t kPriorityCount = 32;

  // What each kind of controller adds. They run under the mutex, and call no contact or listener.

  /// Builds what decides the bandwidth. After a failure, Initialize may be repeated.
  virtual bool SetUp(bool enableBandwidthEstimator) = 0;

  /// Starts counting the changes of the bandwidth.
  virtual void EnableBandwidthMetrics() = 0;

  /// Hands out those counts, and starts them over. It runs on the store's thread.
  virtual BandwidthMetrics GetAndResetBandwidthMetricsBps() = 0;

  /// What the services ask for and what the call has reached. It runs on the timer's thread too.
  virtual BandwidthPair GetCallBandwidth() = 0;

  void StartMetricsReports() {
    if (HasCallId(m_store) && IsToggleOn(m_store, Toggle::DisableBandwidthMetrics)) return;
    EnableBandwidthMetrics();
    SubscribeToMetricsTrigger(*m_metricsSubscriber, [this] {
      const std::lock_guard lock(m_mutex);
      PublishBandwidthMetrics(m_store, GetAndResetBandwidthMetricsBps());
    });
  }

  /// Waits for an operation on another thread, which may be calling a listener.
  void DetachServices() {
    const std::lock_guard lock(m_mutex);
    m_isReleased = true;
  }

  const QoSGroupKey m_key;
  const char* const m_className;
  CUserCount m_users;
  bool m_isReleased = false;
  uint32_t m_lastServiceId = 0;

  std::atomic<bool> m_isInitialized = false;
  std::atomic<bool> m_isUdp = false;
  std::atomic<bool> m_highInitBandwidth = false;
  std::atomic<bool> m_hasTransportMismatch = false;
  bool m_usePolicy = true;

  std::shared_ptr<CBandwidthEstimatorProxy> m_estimator;
  std::atomic<bool> m_isAdaptiveConfigured = false;
  CAdaptiveInitBandwidth m_adaptiveInitBandwidth;

  ozuStore::OzuConfigHelper m_store{ozuStore::kNoCallId};

  /// A subscription ends only with its helper, and the report needs one that outlives it.
  std::optional<ozuStore::OzuConfigHelper> m_metricsSubscriber{ozuStore::kNoCallId};
};

}  // namespace lumo
