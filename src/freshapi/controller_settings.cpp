// What the engine sets or tells for one service, and the controller only passes on to its session.

#include "freshapi/freshapi_controller.h"
#include "kovi/call/reports.h"

namespace lumo {
namespace {

// Hands settings and statistics for one service to its session in the call, and keeps none of them
// in the controller. Setters such as SetMaxFecToRtpRatio wrap their proxy call in a lambda, and
// PassToSession looks up the session, runs the lambda and traces a failure. The two methods for
// FEC statistics look up the service themselves, and fail for an unknown one before they reach the
// proxy. Null pointers from the engine are turned away before an Operation is opened.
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

// A failed SetMaxResilienceDelay with a result of -1 and a delay of 200 is logged as
// "SetMaxResilienceDelay error, ret -1, delay 200". The template is defined in this source file,
// so only the methods below can instantiate it.
template <typename Request, typename Value>
int32_t CQoSBandwidthControllerFreshAPI::PassToSession(const char* name, uint32_t serviceId,
                                                       Request request, const char* label,
                                                       Value value) {
  const Operation operation(*this);
  const Session session = GetSessionById(serviceId, name);
  // Must come before the request runs, because the lambdas dereference the proxy without a test.
  if (m_pKoviFreshAPIProxy == nullptr) return kFailure;
  const int32_t result = request(session);
  if (result != kSuccess) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::" << name << " error, ret " << result
                                                             << label << value);
  }
  return result;
}

void CQoSBandwidthControllerFreshAPI::SetDredConfig(uint32_t serviceId,
                                                    const kovi::LossBurstConfig* config) {
  if (config == nullptr) return;
  // Capturing by reference is enough here, as PassToSession runs the lambda before it returns.
  const auto set = [&](Session session) {
    return m_pKoviFreshAPIProxy->SetDREDConfig(session, *config);
  };
  PassToSession("SetDredConfig", serviceId, set, ", enabled = ", config->enabled);
}

int32_t CQoSBandwidthControllerFreshAPI::SetMaxResilienceDelay(uint32_t serviceId,
                                                               uint32_t delayMs) {
  const auto set = [&](Session session) {
    return m_pKoviFreshAPIProxy->SetMaxResilienceDelay(session, delayMs);
  };
  return PassToSession("SetMaxResilienceDelay", serviceId, set, ", delay ", delayMs);
}

int32_t CQoSBandwidthControllerFreshAPI::SetMaxFecToRtpRatio(uint32_t serviceId, float ratio) {
  const auto set = [&](Session session) {
    return m_pKoviFreshAPIProxy->SetMaxFecToRtpRatio(session, ratio);
  };
  return PassToSession("SetMaxFecToRtpRatio", serviceId, set, ", ratio ", ratio);
}

int32_t CQoSBandwidthControllerFreshAPI::NotifySendBlock(uint32_t serviceId) {
  const auto notify = [&](Session session) {
    return m_pKoviFreshAPIProxy->NotifySendBlock(session);
  };
  return PassToSession("NotifySendBlock", serviceId, notify);
}

void CQoSBandwidthControllerFreshAPI::EnableKoviFreshAPIRTX(uint32_t serviceId, bool enable) {
  const Operation operation(*this);
  const Session session = GetSessionById(serviceId, "EnableKoviFreshAPIRTX");
  // Does not go through PassToSession, so a refusal is not traced. For an unknown service the
  // proxy is given the invalid session.
  if (m_pKoviFreshAPIProxy != nullptr) m_pKoviFreshAPIProxy->EnableRtx(session, enable);
}

int32_t CQoSBandwidthControllerFreshAPI::UpdateFecEncoderStatsFreshAPI(
    uint32_t serviceId, const kovi::FecEncodeStats* stats) {
  if (stats == nullptr) return kFailure;
  const Operation operation(*this);
  const ServicePtr service = FindService(serviceId, "UpdateFecEncoderStatsFreshAPI");
  if (service == nullptr) return kFailure;
  // Finding a service implies that there is a proxy, so it is not tested again.
  return m_pKoviFreshAPIProxy->UpdateFecEncoderStats(service->GetSession(), *stats);
}

int32_t CQoSBandwidthControllerFreshAPI::UpdateFecFeedback(uint32_t serviceId,
                                                           const FecFeedbackStats* stats) {
  if (stats == nullptr) return kFailure;
  const Operation operation(*this);
  const ServicePtr service = FindService(serviceId, "UpdateFecFeedback");
  if (service == nullptr) return kFailure;
  // The report is stamped with the proxy's own clock, as the caller supplies no time.
  return m_pKoviFreshAPIProxy->IncomingRtcpReport(
      service->GetSession(), m_pKoviFreshAPIProxy->Now(), ToFecFeedback(*stats));
}

}  // namespace lumo
