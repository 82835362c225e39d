// The controller's start and end, and the operations on the call as a whole.

#include <memory>
#include <mutex>
#include <new>

#include "foundations/arithmetic.h"
#include "freshapi/freshapi_controller.h"
#include "freshapi/kovi_freshapi_proxy.h"
#include "service/estimator_toggles.h"

namespace lumo {
namespace {

// Creates the rate-adaptation call behind the controller, and serves the requests that concern the
// call rather than one service. SetUp builds the proxy, then the estimator if asked for, then
// applies the bandwidth limits and control settings, and subscribes to the call's events last, so
// that they reach NotifyBandwidthEvent only once the call is configured. Methods such as
// GetCallBandwidth and EnableBandwidthMetrics need the proxy that SetUp has made.
// TickKoviForMissingFeedback and ConfigureRobustRollback take the controller's mutex themselves
// before they touch it.
constexpr float kPeriodicLogIntervalSec = 5;

}  // namespace

IQoSBandwidthController* LumoCreateBandwidthControllerFreshAPI(QoSGroupKey& key) {
  return CQoSManager::GetInstance().CreateBandwidthController(
      key, [](const QoSGroupKey& newKey) -> IQoSBandwidthControllerCommon* {
        // Builds from the key it is handed and captures nothing, so it does not depend on `key`
        // staying alive.
        return new CQoSBandwidthControllerFreshAPI(newKey);
      });
}

CQoSBandwidthControllerFreshAPI::CQoSBandwidthControllerFreshAPI(const QoSGroupKey& key)
    : CControllerBase(key, "CQoSBandwidthControllerFreshAPI") {
  SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI created.");
}

CQoSBandwidthControllerFreshAPI::~CQoSBandwidthControllerFreshAPI() {
  SERVICE_TRACE(Info, "~CQoSBandwidthControllerFreshAPI.");
}

bool CQoSBandwidthControllerFreshAPI::SetUp(bool enableBandwidthEstimator) {
  const QoSSettings settings = CQoSManager::GetInstance().GetSettings();
  // The nothrow form turns a failed allocation of the proxy into null, which the next check
  // reports as a false return.
  m_pKoviFreshAPIProxy.reset(new (std::nothrow) CKoviFreshAPIProxy(
      std::make_shared<kovi::Call>(settings.CallType(UsesPolicy()), KeyName())));
  if (!HasProxy("Initialize error, m_pKoviFreshAPIProxy is null.")) return false;
  m_pKoviFreshAPIProxy->SetPeriodicLogInterval(kPeriodicLogIntervalSec);
  if (enableBandwidthEstimator) CreateEstimator();
  ConfigureCall(settings);
  m_pKoviFreshAPIProxy->RegisterBandwidthCallback([this](Session session,
                                                         const kovi::Call::BandwidthEvent& event,
                                                         kovi::Call::ReportTime reportTime) {
    // A local copy, so the pointer passed on is good only until NotifyBandwidthEvent returns.
    const uint32_t time = reportTime.count();
    NotifyBandwidthEvent(session, event, &time);
  });
  return true;
}

void CQoSBandwidthControllerFreshAPI::CreateEstimator() {
  koviv2::BandwidthEstimatorSettings settings;
  // Both a call id and the toggle are needed. With either missing, the settings keep their
  // defaults but are still shared below.
  m_feedsEstimate = HasCallId(Store()) && IsToggleOn(Store(), Toggle::EnableBwEstimator);
  if (m_feedsEstimate) {
    settings.estimatorEnabled = 1;
    SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI::Initialize, EnableBwEstimator Enabled");
    ConfigureLBEToggles(settings, Store());
  }
  ShareEstimator(settings);
}

/// What the call refuses stays at its default.
void CQoSBandwidthControllerFreshAPI::ConfigureCall(const QoSSettings& settings) {
  // The controller counts in bytes per second and the call in bits, so a limit of 250,000 here
  // becomes 2,000,000.
  const uint32_t maxBps = BytesToBits(MaxBandwidth());
  const uint32_t initialBps = BytesToBits(InitialBandwidth());
  m_pKoviFreshAPIProxy->SetMaxBandwidth(maxBps);
  m_pKoviFreshAPIProxy->SetCurrentBandwidth(initialBps);
  SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI::Initialize, kovi call maxBandwidth = "
                          << maxBps << ", initBandwidth = " << initialBps);

  m_pKoviFreshAPIProxy->SetDelayControlParam(kControllerDelayControl);
  m_pKoviFreshAPIProxy->SetAgreedUpspeeding(true);
  m_pKoviFreshAPIProxy->SetProbingControlParam(settings.probing);
}

bool CQoSBandwidthControllerFreshAPI::HasProxy(const char* complaint) const {
  if (m_pKoviFreshAPIProxy != nullptr) return true;
  SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::" << complaint);
  return false;
}

void CQoSBandwidthControllerFreshAPI::EnableBandwidthMetrics() {
  m_pKoviFreshAPIProxy->EnableBandwidthMetrics(true);
}

BandwidthMetrics CQoSBandwidthControllerFreshAPI::GetAndResetBandwidthMetricsBps() {
  if (!HasProxy("GetAndResetBandwidthMetricsBps(): m_pKoviFreshAPIProxy is NULL")) return {};
  return m_pKoviFreshAPIProxy->GetBandwidthMetrics();
}

// Both halves are in bytes per second: the demand is kept that way, and the call's figure is
// converted, so 800,000 bits become 100,000.
BandwidthPair CQoSBandwidthControllerFreshAPI::GetCallBandwidth() {
  return {.requested = m_totalDemand,
          .reached = BitsToBytes(m_pKoviFreshAPIProxy->GetCurrentBandwidth())};
}

/// The manager calls this under its map's mutex, so it must not take the controller's.
void CQoSBandwidthControllerFreshAPI::SetManualBandwidth(uint32_t /*bandwidth*/) {
  SERVICE_TRACE(Error,
                "CQoSBandwidthControllerFreshAPI::SetManualBandwidth doesn't work in FreshAPI mode "
                "by design. Please use network simulator to limit bandwidth.");
}

// Fills in transportModeMismatch alone; the rest of `stats` stays as the caller left it, and the
// answer is true in either case.
bool CQoSBandwidthControllerFreshAPI::GetNetworkMetricsEx(uint32_t /*nowMs*/,
                                                          NetworkMetricStatsEx& stats) {
  stats.transportModeMismatch = HasTransportMismatch();
  return true;
}

void CQoSBandwidthControllerFreshAPI::TickKoviForMissingFeedback(uint32_t /*nowMs*/) {
  // Taken before the null test, so that the test and the use of the proxy see the same state.
  const std::lock_guard lock(m_mutex);
  if (m_pKoviFreshAPIProxy == nullptr) return;
  // With mode 0 there is no backing off to trigger, so the call is left alone.
  const bool backsOff = m_pKoviFreshAPIProxy->GetDelayControlParams().mode != 0;
  if (!backsOff) return;
  if (const int32_t result = m_pKoviFreshAPIProxy->SetTriggerAdjustmentTime(); result != kSuccess) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::TickKoviForMissingFeedback error, ret = "
                             << result);
  }
}

void CQoSBandwidthControllerFreshAPI::ConfigureRobustRollback(const RobustRollbackParams& params) {
  const std::lock_guard lock(m_mutex);
  if (m_pKoviFreshAPIProxy == nullptr) return;
  // The caller gets no result, so a refusal shows only in the log.
  const int32_t result = m_pKoviFreshAPIProxy->ConfigureRobustRollback(params);
  if (result != kSuccess) {
    SERVICE_TRACE(Error,
                  "CQoSBandwidthControllerFreshAPI::ConfigureRobustRollback error, ret " << result);
  }
}

}  // namespace lumo
