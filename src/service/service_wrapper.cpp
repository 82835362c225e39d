/*
 * Stands between one registered service and its network monitor. FeedbackDataSent feeds two rate
 * meters with what was sent; FeedbackNetworkMetrics puts their rates and a clamped loss ratio into
 * a record and passes it through the monitor. Refresh then asks the contact again for its
 * bandwidth needs and caches the answers. Sending and feedback share the meters under
 * m_meterMutex. Initialize has to come before any feedback, as it creates the monitor.
 */
#include "service/service_wrapper.h"

#include "foundations/arithmetic.h"
#include "foundations/option_payload.h"
#include "service/qos_manager.h"

namespace lumo {
namespace {

// Without a policy the monitor goes by loss alone, and makes up its mind after fewer records.
constexpr int32_t kNoPolicyLossScoreUpperBound = 6;
constexpr int32_t kNoPolicyLossScoreLowerBound = 1;

/// The cap is the next multiple of this many bytes per second above the send rate.
constexpr uint32_t kSendRateCapStep = 1000;

}  // namespace

CServiceWrapper::CServiceWrapper(const ServiceRegistration& registration,
                                 const bool& isControllerReleased)
    : m_registration(registration), m_isControllerReleased(isControllerReleased) {}

void CServiceWrapper::Initialize(bool isUdp, bool usePolicy, bool /*isNotAudio*/) {
  ConfigureMonitor(isUdp, usePolicy);
  Refresh();
}

void CServiceWrapper::ConfigureMonitor(bool isUdp, bool usePolicy) {
  // One snapshot, so the policy, thresholds and other values belong together even when an option
  // changes meanwhile.
  const QoSSettings settings = CQoSManager::GetInstance().GetSettings();
  m_monitor = std::make_unique<CNetworkMonitorProxy>(isUdp, settings.Policy(usePolicy));
  m_monitor->SetThresholds(&settings.thresholds);
  if (!usePolicy) {
    m_monitor->SetOption(OPT_LOSSRATE_SCORE_UPPERBOUND, &kNoPolicyLossScoreUpperBound,
                         sizeof kNoPolicyLossScoreUpperBound);
    m_monitor->SetOption(OPT_LOSSRATE_SCORE_LOWERBOUND, &kNoPolicyLossScoreLowerBound,
                         sizeof kNoPolicyLossScoreLowerBound);
  }
  m_monitor->EnableFastDrain(settings.fastDrain != 0);
  m_monitor->SetBufferBloatMonitorParams(&settings.bufferBloat);
  // Goes last, so that an option it loads takes precedence over the same one set above.
  m_monitor->LoadIniConfig();
}

int32_t CServiceWrapper::FeedbackNetworkMetrics(uint32_t nowMs, NetworkMetric& metric,
                                                std::optional<MonitorResult>& result) {
  if (!m_monitor) return kFailure;
  {
    const std::lock_guard lock(m_meterMutex);
    // The meters replace whatever rates the record came with, and their lock ends before the
    // monitor is entered.
    metric.sendRate = m_sentBytes.getRate(nowMs);
    metric.pktRate = m_sentPackets.getRate(nowMs);
  }
  // Clamped first and then copied back, so the monitor and, through Refresh, the contact get the
  // same ratio.
  SetLossRatio(metric.lossRatio);
  metric.lossRatio = m_lossRatio;
  result = m_monitor->ProcessFeedbackAndFetchMetrics(nowMs, metric);
  Refresh();
  return kSuccess;
}

void CServiceWrapper::FeedbackDataSent(uint32_t nowMs, bool sendFailed, uint32_t bytes) {
  const std::lock_guard lock(m_meterMutex);
  // A failed send is still measured, as 0 bytes and 0 packets at this time.
  m_sentBytes.measure(sendFailed ? 0 : bytes, nowMs);
  m_sentPackets.measure(sendFailed ? 0 : 1, nowMs);

  const uint32_t second = nowMs / kMsPerSecond;
  // The cap is worked out once per second of the clock: 5,200 and 5,900 ms both fall in second 5.
  // Second 0 is not remembered as done, so during it every call works the cap out again.
  if (m_capSecond != 0 && m_capSecond == second) return;
  m_capSecond = second;
  // The division drops the remainder before 1 is added: 12,345 gives 13 steps or 13,000, an exact
  // 12,000 also gives 13,000, and 0 gives 1,000. Saturating keeps a huge rate from wrapping round
  // to a tiny cap.
  m_sendRateCap =
      SaturatingMul(m_sentBytes.getRate(nowMs) / kSendRateCapStep + 1, kSendRateCapStep);
}

void CServiceWrapper::NotifySendBlock() {
  if (m_monitor) m_monitor->NotifySendBlock();
}

void CServiceWrapper::SetLossRatio(float lossRatio) { m_lossRatio = ClampRatio(lossRatio); }

void CServiceWrapper::SetBandwidthBoost(bool isBoosted) {
  if (IsAttached()) m_registration.contact->SetBandwidthBoost(isBoosted);
}

void CServiceWrapper::SetBandwidthEnough(bool isEnough) {
  if (IsAttached()) m_registration.contact->SetBandwidthEnough(isEnough);
}

void CServiceWrapper::NotifyListener(BandwidthState reason, const NetworkMonitorReport& report,
                                     uint32_t allocated, uint32_t total, bool isInsufficient,
                                     bool isEstimatorDriven) {
  if (IQoSServiceListener* listener = Listener()) {
    listener->OnBandwidthAllocated(reason, &report, allocated, total, m_registration.serviceKind,
                                   isInsufficient, isEstimatorDriven);
  }
}

void CServiceWrapper::ForwardContactNotify(AdaptiveAudioBandwidthConfig* config) {
  if (IsAttached()) m_registration.contact->GetAdaptiveAudioBandwidthToggle(config);
}

void CServiceWrapper::SetShare(uint32_t proposedShare) {
  // The contact's answer counts, not the proposal; a detached service keeps its old share.
  if (IsAttached()) m_share = m_registration.contact->ApplyBandwidthShare(proposedShare);
}

// Tests the attachment anew before each question. Once the service is detached, the remaining
// questions are skipped and their cached values stay as they were.
void CServiceWrapper::Refresh() {
  // Any answer may be the contact's last: it can unregister its service while it gives it.
  IQoSServiceContact* contact = m_registration.contact;
  if (IsAttached()) m_subscribedBandwidth = contact->GetSubscribedBandwidth();
  if (IsAttached()) {
    m_requiredBandwidth = contact->GetRequiredBandwidth(m_requiredFlag, m_lossRatio, m_isNotAudio);
  }
  if (IsAttached()) m_minBandwidth = contact->GetMinBandwidth();
  if (IsAttached()) m_minMediaBandwidth = contact->GetMinMediaBandwidth();
  if (IsAttached()) m_wantsBoost = contact->WantsBandwidthBoost();
  if (IsAttached()) m_boostBandwidth = contact->GetBoostBandwidth();
  if (IsAttached()) m_mediaRtpBandwidth = contact->GetMediaRtpBandwidth();
}

}  // namespace lumo
