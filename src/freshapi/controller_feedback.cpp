// The way into the call: packets sent, feedback records and the services' demands.

#include <algorithm>
#include <mutex>
#include <optional>

#include "foundations/arithmetic.h"
#include "freshapi/freshapi_controller.h"
#include "freshapi/session_kind.h"
#include "kovi/call/reports.h"

namespace lumo {
namespace {

kovi::RateAdaptationFeedback ToReport(const NetworkMetric& metric) {
  kovi::RateAdaptationFeedback report;
  report.fractionLost = SaturateCast<uint8_t>(metric.lossRatio * kovi::kFractionLostScale);
  report.queuingDelay = SaturateCast<uint16_t>(metric.qdelay);
  report.receiveRate = BytesToBits(metric.recvRate);
  report.rtt = metric.rtt;
  return report;
}

}  // namespace

int32_t CQoSBandwidthControllerFreshAPI::FeedbackDataSent(uint32_t nowMs, uint32_t serviceId,
                                                          uint64_t /*reserved*/, uint32_t length,
                                                          bool isFec, bool isRtx, bool sendFailed) {
  const std::lock_guard lock(m_mutex);
  const auto found = m_services.find(serviceId);
  if (found == m_services.end()) {
    TraceUnknownService(serviceId, "FeedbackDataSent");
    return kFailure;
  }
  found->second->FeedbackDataSentEx(nowMs, length, isFec, isRtx, sendFailed);
  return kSuccess;
}

int32_t CQoSBandwidthControllerFreshAPI::FeedbackNetworkMetrics(uint32_t nowMs, uint32_t serviceId,
                                                                NetworkMetric* metric,
                                                                uint64_t estimatorBandwidthBps) {
  if (metric == nullptr) return kFailure;
  const kovi::RateAdaptationFeedback report = ToReport(*metric);

  const Operation operation(*this);
  m_lastRttMs = report.rtt / kTenthsPerMs;
  const ServicePtr service = FindService(serviceId, "FeedbackNetworkMetrics");
  if (service == nullptr) return kFailure;
  if (!HasProxy("FeedbackNetworkMetrics m_pKoviFreshAPIProxy is null ")) return kFailure;
  if (service->IsPaused()) {
    SERVICE_TRACE(
        Info,
        "CQoSBandwidthControllerFreshAPI::FeedbackNetworkMetrics m_pKoviFreshAPIProxy serviceid "
            << serviceId << " is paused.");
    return kFailure;
  }

  if (m_feedsEstimate) {
    m_pKoviFreshAPIProxy->SetBandwidthEstimate(static_cast<uint32_t>(estimatorBandwidthBps));
  }
  service->SetLossRatio(metric->lossRatio);
  service->Refresh();
  if (!PushDemand(*service)) return kFailure;
  if (SumServiceDemands()) TryToSetCurrentTotalBandwidth(/*useSuggestedInit=*/false);
  m_isSharingActive = SetBandwidthSharingIfRequired();

  if (!SendReport(*service, nowMs, report)) return kFailure;
  if (!HasHighInitBandwidth() && service->HasSession()) SendSenderReport(*service, nowMs);
  return kSuccess;
}

/// Makes a demand that has changed the session's media limit. False when the call refuses it, and
/// then it is not tried again.
bool CQoSBandwidthControllerFreshAPI::PushDemand(Service& service) {
  const std::optional<uint32_t> demand = service.TakeNewDemand();
  if (!demand) return true;

  const uint32_t demandBps = BytesToBits(*demand);
  const bool isAudio = IsAudio(service.GetSessionType());
  const Session& session = service.GetSession();
  const int32_t result = isAudio
                             ? m_pKoviFreshAPIProxy->SetNominalMediaBandwidth(session, demandBps)
                             : m_pKoviFreshAPIProxy->SetMaxMediaBandwidth(session, demandBps);
  if (result != kSuccess) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::FeedbackNetworkMetrics "
                             << (isAudio ? "setNominalMediaBandwidth" : "SetMaxMediaBandwidth")
                             << " Error is " << result << ", maxSessionMediaRtpBW is " << demandBps
                             << ", session.id is " << session);
    return false;
  }
  SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI::FeedbackNetworkMetrics "
                          << (isAudio ? "SetNominalMediaBandwidth" : "SetMaxMediaBandwidth")
                          << " is " << demandBps << ", session.id is " << session);
  return true;
}

bool CQoSBandwidthControllerFreshAPI::SendReport(const Service& service, uint32_t nowMs,
                                                 const kovi::RtcpReport& report) {
  const int32_t result =
      m_pKoviFreshAPIProxy->IncomingRtcpReport(service.GetSession(), nowMs * kTenthsPerMs, report);
  if (result != kSuccess) {
    SERVICE_TRACE(
        Error,
        "CQoSBandwidthControllerFreshAPI::FeedbackNetworkMetrics incomingRtcpReport Error is "
            << result << ", session.id is " << service.GetSession());
  }
  return result == kSuccess;
}

void CQoSBandwidthControllerFreshAPI::SendSenderReport(const Service& service, uint32_t nowMs) {
  const Session session = service.GetSession();
  const kovi::SenderReport sent = service.GetSentRates(nowMs);
  const int32_t result = m_pKoviFreshAPIProxy->UpdateSenderReport(session, sent);
  if (result != kSuccess) {
    SERVICE_TRACE(
        Error,
        "CQoSBandwidthControllerFreshAPI::FeedbackNetworkMetrics updateSenderReport Error is "
            << result << ", session.id is " << session);
    return;
  }
  SERVICE_TRACE(Detail, "CQoSBandwidthControllerFreshAPI::FeedbackNetworkMetrics updateSenderReport"
                            << " senderReport.mediaBitrate=" << sent.mediaBitrate
                            << ", senderReport.mediaPacketRate=" << sent.mediaPacketRate
                            << ", senderReport.fecBitrate=" << sent.fecBitrate
                            << ", senderReport.fecPacketRate=" << sent.fecPacketRate
                            << ", senderReport.rtxBitrate=" << sent.rtxBitrate
                            << ", senderReport.rtxPacketRate=" << sent.rtxPacketRate
                            << ", session.id is " << session);
}

bool CQoSBandwidthControllerFreshAPI::SumServiceDemands() {
  const std::lock_guard lock(m_mutex);
  m_totalDemand = 0;
  for (const auto& [id, service] : m_services) {
    if (service->IsPaused()) continue;
    m_totalDemand = SaturatingAdd(m_totalDemand, service->GetMediaRtpBandwidth());
  }
  const bool hasPassedPeak = m_peakDemand != 0 && m_totalDemand > m_peakDemand;
  m_peakDemand = std::max(m_peakDemand, m_totalDemand);
  return hasPassedPeak;
}

/// Lets the bandwidth jump up to the demand, or either way to what the history suggests for it.
void CQoSBandwidthControllerFreshAPI::TryToSetCurrentTotalBandwidth(bool useSuggestedInit) {
  if (!HasProxy("TryToSetCurrentTotalBandwidth m_pKoviFreshAPIProxy is null ")) return;
  const uint32_t current = BitsToBytes(m_pKoviFreshAPIProxy->GetCurrentBandwidth());
  uint32_t target = 0;
  if (!useSuggestedInit || !GetSuggestedInitBandwidth(m_totalDemand, target)) {
    target = m_totalDemand;
  }

  const bool mayJump = CQoSManager::GetInstance().GetInitBandwidth() == 0 && !bandwidthRollback;
  const bool jumps = mayJump && (m_totalDemand > current || target != m_totalDemand);
  const int32_t result =
      jumps ? m_pKoviFreshAPIProxy->SetCurrentBandwidth(BytesToBits(target)) : kSuccess;
  if (result != kSuccess) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::TryToSetCurrentTotalBandwidth, "
                             << "setCurrentBandwidth Error is " << result
                             << ", maxTotalMediaRtpBW is " << BytesToBits(m_totalDemand)
                             << "bps, bandwidthRollback is " << bandwidthRollback
                             << " currentTotalBandwidth is " << BytesToBits(current) << "bps");
    return;
  }
  SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI::TryToSetCurrentTotalBandwidth, "
                          << "New Bandwidth configured:" << jumps << " maxBW is "
                          << BytesToBits(m_totalDemand) << "bps, currentTotalBandwidth is "
                          << BytesToBits(current) << "bps");
}

}  // namespace lumo
