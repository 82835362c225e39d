/*
 * Registers each service as a session with its own protection policy, and gives it a listener that
 * turns the controller's bandwidth events into a Share for the service and a total for the road. A
 * report goes to CRoad first, and its FEC figures then go to the controller through m_fresh. The
 * longest repair delay of the videos is set whenever a service is added, and again when feedback
 * is missing.
 */
#include "simulated_call/freshapi_road.h"

#include <cmath>
#include <memory>

namespace sim {
namespace {

using kovi::Call;

// Audio cannot wait for a retransmission, so it has FEC alone. Video has both.
constexpr float kAudioMaxFecRatio = 1;
constexpr float kVideoMaxFecRatio = 0.5f;
constexpr uint32_t kVideoMaxRepairMs = 400;

/// A session's limit over its media's, which leaves room for protection.
constexpr uint32_t kProtectionHeadroom = 2;

}  // namespace

class CFreshApiRoad::CListener : public lumo::IQoSServiceListener {
 public:
  CListener(CFreshApiRoad& road, CService& service) : m_road(road), m_service(service) {}

  void OnBandwidthEvent(const Call::BandwidthEvent& event, lumo::KoviResult<uint32_t> total,
                        lumo::KoviResult<kovi::FecConfig> fec,
                        lumo::KoviResult<kovi::RtxConfig> rtx, uint32_t /*timeMs*/,
                        uint32_t /*rttMs*/) override {
    // The event's rates are in bits per second already, unlike the bytes of the legacy allocation.
    // Each event starts a new Share, so protection that is off or has no valid setting falls back
    // to the defaults instead of keeping old values.
    Share share{.mediaBps = event.media_bandwidth};
    if (event.fec_enable && fec.valid) {
      share.fecBps = event.fec_bandwidth;
      share.fecBlockPackets = fec.value.max_K;
      share.fecBlockMs = fec.value.delayBudgetMs;
    }
    if (event.rtx_enable && rtx.valid) {
      share.rtxBps = event.rtx_bandwidth;
      // Rounded, because a fraction of a second in binary can come out just under the whole
      // millisecond, and a plain cast would then lose one.
      share.rtxDeadlineMs = std::lround(rtx.value.maxResilienceDelaySec * kMsPerSec);
      share.isProbing = rtx.value.probing;
    }
    m_service.SetShare(share);
    if (total.valid) m_road.SetTotalBps(total.value);
  }

 private:
  CFreshApiRoad& m_road;
  CService& m_service;
};

// CRoad is built first, so Controller() can be called here. The cast to a reference throws
// std::bad_cast when the controller lacks the wider interface.
CFreshApiRoad::CFreshApiRoad(const Scenario& scenario)
    : CRoad(scenario, lumo::LumoCreateBandwidthControllerFreshAPI, /*withEstimator=*/false),
      m_fresh(dynamic_cast<lumo::IQoSBandwidthControllerFreshAPI&>(Controller())) {}

void CFreshApiRoad::AddService(CService& service) {
  const ServiceSpec& setup = service.Setup();
  const uint32_t id =
      Register(setup, std::make_unique<CListener>(*this, service), SessionFor(setup));
  // The id goes in before SetRepairDelays, which runs through the whole list, so a new video gets
  // its delay at once.
  if (setup.kind == MediaKind::Video) m_videoIds.push_back(id);
  SetRepairDelays();
}

void CFreshApiRoad::OnReport(Report report, uint64_t nowUs) {
  // Passed on as a copy, since the FEC figures are still needed below.
  CRoad::OnReport(report, nowUs);
  m_fresh.UpdateFecFeedback(ServiceId(report.service), &report.fec);
}

/// The back-off reaches the listeners only with the next setting, though that may change nothing.
void CFreshApiRoad::OnFeedbackMissing(uint64_t nowUs) {
  CRoad::OnFeedbackMissing(nowUs);
  SetRepairDelays();
}

void CFreshApiRoad::SetRepairDelays() {
  for (const uint32_t id : m_videoIds) m_fresh.SetMaxResilienceDelay(id, kVideoMaxRepairMs);
}

CRoad::SessionSpec CFreshApiRoad::SessionFor(const ServiceSpec& setup) {
  // With maxKbps at 2,000, the media takes up to 250,000 bytes a second and the session's limit is
  // 500,000.
  const uint32_t maxBytesPerSec = KbpsToBytesPerSec(setup.maxKbps) * kProtectionHeadroom;
  if (setup.kind == MediaKind::Audio) {
    return {.type = Call::SessionType::AudioMain,
            .maxBytesPerSec = maxBytesPerSec,
            .fecPolicy = Call::FecPolicy::Dynamic(kAudioMaxFecRatio)};
  }
  return {.type = Call::SessionType::VideoMain,
          .maxBytesPerSec = maxBytesPerSec,
          .fecPolicy = Call::FecPolicy::Hybrid(kovi::AllocationMode::FecOverMedia,
                                               kovi::ResilienceAllocatorType::LossExponential,
                                               kVideoMaxFecRatio),
          .rtxPolicy = {.mode = kovi::RtxMode::Repair}};
}

}  // namespace sim
