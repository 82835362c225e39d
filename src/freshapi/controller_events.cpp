// The way out of the call: its bandwidth events, to the listeners.

#include "foundations/arithmetic.h"
#include "freshapi/freshapi_controller.h"

namespace lumo {
namespace {

using BandwidthEvent = kovi::Call::BandwidthEvent;

/// The allocation that an event was made from is no news by itself.
bool SaysTheSame(BandwidthEvent event, const BandwidthEvent& earlier) {
  event.allocated_bandwidth = earlier.allocated_bandwidth;
  event.allocated_with_oversubscription = earlier.allocated_with_oversubscription;
  return event == earlier;
}

}  // namespace

bool CQoSBandwidthControllerFreshAPI::NotifyBandwidthEvent(const Session& session,
                                                           const BandwidthEvent& event,
                                                           const uint32_t* time) {
  if (time == nullptr) return false;
  const Operation operation(*this);
  const ServicePtr service = FindOwner(session);
  if (service == nullptr) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::NotifyBandwidthEvent error, session.id "
                             << session << " cannot be found");
    return false;
  }
  if (!HasProxy("NotifyBandwidthEvent m_pKoviFreshAPIProxy is null ")) return false;

  const KoviResult<uint32_t> total = m_pKoviFreshAPIProxy->GetEstimateTotalBandwidth();
  if (!total.valid) {
    SERVICE_TRACE(Info,
                  "CQoSBandwidthControllerFreshAPI::NotifyBandwidthEvent::Adjustment "
                  "totalBandwidth is not set");
    return false;
  }

  const uint32_t totalBytes = BitsToBytes(total.value);
  if (totalBytes == m_lastTotalBandwidth && SaysTheSame(event, service->GetLastEvent()))
    return true;
  m_lastTotalBandwidth = totalBytes;
  if (event.bandwidth_state == kovi::BandwidthState::Down) bandwidthRollback = true;
  DeliverEvent(*service, event, total, *time / kTenthsPerMs);
  return true;
}

void CQoSBandwidthControllerFreshAPI::DeliverEvent(Service& service, const BandwidthEvent& event,
                                                   const KoviResult<uint32_t>& total,
                                                   uint32_t timeMs) {
  const auto fecConfig = m_pKoviFreshAPIProxy->GetFecConfig(service.GetSession());
  const auto rtxConfig = m_pKoviFreshAPIProxy->GetRtxConfig(service.GetSession());
  SERVICE_TRACE(
      Info, "CQoSBandwidthControllerFreshAPI::NotifyBandwidthEvent::Adjustment session.id "
                << service.GetSession() << ",  e.bandwidth_state  " << event.bandwidth_state
                << " e.session_bandwidth " << event.session_bandwidth << ", e.media_bandwidth "
                << event.media_bandwidth << ", e.fec_bandwidth " << event.fec_bandwidth
                << ", e.rtx_bandwidth " << event.rtx_bandwidth << ", fecCfg.targetR "
                << fecConfig.value.targetR << ", fecCfg.probeRateBps "
                << fecConfig.value.probeRateBps << ", rtxCfg.probing " << rtxConfig.value.probing
                << ", rtxCfg.bw " << rtxConfig.value.bw << ", e.fec_enable " << event.fec_enable
                << ", e.rtx_enable " << event.rtx_enable << ", total bw " << total.value
                << ", e.dRed_recommended " << event.dRed_recommended
                << " e.allocated_with_oversubscription " << event.allocated_with_oversubscription);
  service.NotifyBandwidthEvent(event, total, fecConfig, rtxConfig, timeMs, m_lastRttMs);

  // The listener may have brought about a newer event than this one.
  service.SetBandwidthBoost(m_isSharingActive &&
                            service.GetLastEvent().allocated_with_oversubscription != 0);
}

}  // namespace lumo
