// What the engine sets or tells for one service, and the controller only passes on to its session.

#include "freshapi/freshapi_controller.h"
#include "kovi/call/reports.h"

namespace lumo {
namespace {

kovi::FecFeedback ToFecFeedback(const FecFeedbackStats& stats) {
  kovi::FecFeedback report;
  report.rtpPkt = stats.rtpPkt;
  report.fecPkt = stats.fecPkt;
  report.lossBeforeRec = stats.lossBeforeRec;
  report.lossAfterRec = stats.lossAfterRec;
  report.maxBurst = stats.maxBurst;
  report.reserved1 = stats.reserved;
  report.fecLoss = stats.fecLoss;
  report.reserved2 = stats.reserved;
  return report;
}

}  // namespace

void CQoSBandwidthControllerFreshAPI::SetDredConfig(uint32_t serviceId,
                                                    const kovi::LossBurstConfig* config) {
  if (config == nullptr) return;
  const Operation operation(*this);
  const Session session = GetSessionById(serviceId, "SetDredConfig");
  if (m_pKoviFreshAPIProxy == nullptr) return;
  const int32_t result = m_pKoviFreshAPIProxy->SetDREDConfig(session, *config);
  if (result != kSuccess) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::SetDredConfig error, ret "
                             << result << ", enabled = " << config->enabled);
  }
}

int32_t CQoSBandwidthControllerFreshAPI::SetMaxResilienceDelay(uint32_t serviceId,
                                                               uint32_t delayMs) {
  const Operation operation(*this);
  const Session session = GetSessionById(serviceId, "SetMaxResilienceDelay");
  if (m_pKoviFreshAPIProxy == nullptr) return kFailure;
  const int32_t result = m_pKoviFreshAPIProxy->SetMaxResilienceDelay(session, delayMs);
  if (result != kSuccess) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::SetMaxResilienceDelay error, ret "
                             << result << ", delay " << delayMs);
  }
  return result;
}

int32_t CQoSBandwidthControllerFreshAPI::SetMaxFecToRtpRatio(uint32_t serviceId, float ratio) {
  const Operation operation(*this);
  const Session session = GetSessionById(serviceId, "SetMaxFecToRtpRatio");
  if (m_pKoviFreshAPIProxy == nullptr) return kFailure;
  const int32_t result = m_pKoviFreshAPIProxy->SetMaxFecToRtpRatio(session, ratio);
  if (result != kSuccess) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::SetMaxFecToRtpRatio error, ret "
                             << result << ", ratio " << ratio);
  }
  return result;
}

int32_t CQoSBandwidthControllerFreshAPI::NotifySendBlock(uint32_t serviceId) {
  const Operation operation(*this);
  const Session session = GetSessionById(serviceId, "NotifySendBlock");
  if (m_pKoviFreshAPIProxy == nullptr) return kFailure;
  const int32_t result = m_pKoviFreshAPIProxy->NotifySendBlock(session);
  if (result != kSuccess) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::NotifySendBlock error, ret " << result);
  }
  return result;
}

void CQoSBandwidthControllerFreshAPI::EnableKoviFreshAPIRTX(uint32_t serviceId, bool enable) {
  const Operation operation(*this);
  const Session session = GetSessionById(serviceId, "EnableKoviFreshAPIRTX");
  if (m_pKoviFreshAPIProxy != nullptr) m_pKoviFreshAPIProxy->EnableRtx(session, enable);
}

int32_t CQoSBandwidthControllerFreshAPI::UpdateFecEncoderStatsFreshAPI(
    uint32_t serviceId, const kovi::FecEncodeStats* stats) {
  if (stats == nullptr) return kFailure;
  const Operation operation(*this);
  const ServicePtr service = FindService(serviceId, "UpdateFecEncoderStatsFreshAPI");
  if (service == nullptr) return kFailure;
  return m_pKoviFreshAPIProxy->UpdateFecEncoderStats(service->GetSession(), *stats);
}

int32_t CQoSBandwidthControllerFreshAPI::UpdateFecFeedback(uint32_t serviceId,
                                                           const FecFeedbackStats* stats) {
  if (stats == nullptr) return kFailure;
  const Operation operation(*this);
  const ServicePtr service = FindService(serviceId, "UpdateFecFeedback");
  if (service == nullptr) return kFailure;
  return m_pKoviFreshAPIProxy->IncomingRtcpReport(
      service->GetSession(), m_pKoviFreshAPIProxy->Now(), ToFecFeedback(*stats));
}

}  // namespace lumo
