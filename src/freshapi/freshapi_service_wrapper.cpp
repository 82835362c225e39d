/*
 * Holds the state of one service's session: its id and policy, the last event, meters for the data
 * sent, and the demand last handed out. FeedbackDataSentEx fills the meters, and GetSentRates
 * reads them back as the rates of a sender report. Events are stored and then passed to the
 * listener, if there is one. A new session resets the demand, so that TakeNewDemand offers it
 * again.
 */
#include "freshapi/freshapi_service_wrapper.h"

#include "foundations/arithmetic.h"
#include "foundations/option_payload.h"
#include "foundations/service_trace.h"

namespace lumo {

CServiceWrapperFreshAPI::CServiceWrapperFreshAPI(const ServiceRegistration& registration,
                                                 const bool& isControllerReleased)
    : CServiceWrapper(registration, isControllerReleased) {
  SERVICE_TRACE_BARE(Info, "CServiceWrapperFreshAPI created.");
}

CServiceWrapperFreshAPI::~CServiceWrapperFreshAPI() {
  SERVICE_TRACE_BARE(Info, "~CServiceWrapperFreshAPI");
}

void CServiceWrapperFreshAPI::Initialize(bool /*isUdp*/, bool /*usePolicy*/, bool isNotAudio) {
  m_isNotAudio = isNotAudio;
  Refresh();
}

int32_t CServiceWrapperFreshAPI::FeedbackNetworkMetrics(uint32_t /*nowMs*/,
                                                        NetworkMetric& /*metric*/,
                                                        std::optional<MonitorResult>& /*result*/) {
  return kFailure;
}

void CServiceWrapperFreshAPI::NotifyBandwidthEvent(const kovi::Call::BandwidthEvent& event,
                                                   const KoviResult<uint32_t>& total,
                                                   const KoviResult<kovi::FecConfig>& fecConfig,
                                                   const KoviResult<kovi::RtxConfig>& rtxConfig,
                                                   uint32_t timeMs, uint32_t rttMs) {
  // Stored before the listener runs, and also when there is none.
  m_lastEvent = event;
  if (IQoSServiceListener* listener = Listener()) {
    listener->OnBandwidthEvent(event, total, fecConfig, rtxConfig, timeMs, rttMs);
  }
}

void CServiceWrapperFreshAPI::FeedbackDataSentEx(uint32_t nowMs, uint32_t bytes, bool isFec,
                                                 bool isRtx, bool sendFailed) {
  // FEC wins if both flags are set, so each packet counts in one group only.
  SentMeters& meters = isFec ? m_fec : isRtx ? m_rtx : m_media;
  // A failed send of 1,200 bytes is measured as 0 bytes and 0 packets at that time, so it adds
  // nothing to the rates.
  meters.bytes.measure(sendFailed ? 0 : bytes, nowMs);
  meters.packets.measure(sendFailed ? 0 : 1, nowMs);
}

kovi::SenderReport CServiceWrapperFreshAPI::GetSentRates(uint32_t nowMs) const {
  return {.mediaBitrate = BytesToBits(m_media.bytes.getRate(nowMs)),
          .fecBitrate = BytesToBits(m_fec.bytes.getRate(nowMs)),
          .rtxBitrate = BytesToBits(m_rtx.bytes.getRate(nowMs)),
          .mediaPacketRate = m_media.packets.getRate(nowMs),
          .fecPacketRate = m_fec.packets.getRate(nowMs),
          .rtxPacketRate = m_rtx.packets.getRate(nowMs)};
}

void CServiceWrapperFreshAPI::SetSessionInfo(Session session, kovi::Call::SessionPolicy&& policy) {
  m_session = session;
  m_policy = std::move(policy);
  // The new session has been told no demand yet, so even an unchanged one must count as new.
  m_pushedDemand = 0;
}

std::optional<uint32_t> CServiceWrapperFreshAPI::TakeNewDemand() {
  // With 0 handed out and a demand of 50,000, the first call returns 50,000 and the next ones
  // nothing until the demand changes. A demand of 0 right after a new session is not reported.
  if (m_pushedDemand == GetMediaRtpBandwidth()) return std::nullopt;
  m_pushedDemand = GetMediaRtpBandwidth();
  return m_pushedDemand;
}

}  // namespace lumo
