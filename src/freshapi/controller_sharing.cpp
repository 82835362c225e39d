// Bandwidth sharing. Slides send in bursts and are idle in between, so while bandwidth is short,
// main video is given the same spare bandwidth as they are.

#include <vector>

#include "foundations/arithmetic.h"
#include "freshapi/freshapi_controller.h"

namespace lumo {
namespace {

using SessionType = kovi::Call::SessionType;

/// What video of 180 lines takes, in bytes per second. Sharing pays only above that.
constexpr uint32_t k180pBandwidth = 28'800;

}  // namespace

bool CQoSBandwidthControllerFreshAPI::SetBandwidthSharingIfRequired() {
  const KoviResult<uint32_t> total = m_pKoviFreshAPIProxy->GetEstimateTotalBandwidth();
  const bool needBwSharing =
      total.valid && BitsToBytes(total.value) > k180pBandwidth && MarkServicesForSharing();
  m_pKoviFreshAPIProxy->ConfigureBandwidthSharing(needBwSharing);
  return needBwSharing;
}

/// Marks nothing, and answers false, unless there are both slides and video to share.
bool CQoSBandwidthControllerFreshAPI::MarkServicesForSharing() {
  std::vector<ServicePtr> services;
  const bool hasContentSession = ContentSessionIsActive(services);
  const bool hasVideoSession = VideoMainSessionMoreThan180pIsActive(services);
  const bool needBwSharing = hasContentSession && hasVideoSession;
  SERVICE_TRACE(Debug,
                "CQoSBandwidthControllerFreshAPI::SetBandwidthSharingIfRequired, hasContentSession "
                    << hasContentSession << " hasVideoSession " << hasVideoSession
                    << ", needBwSharing " << needBwSharing);
  if (!needBwSharing) return false;

  for (const ServicePtr& service : services) {
    if (service->HasSession()) m_pKoviFreshAPIProxy->MarkForBandwidthSharing(service->GetSession());
  }
  return true;
}

bool CQoSBandwidthControllerFreshAPI::ContentSessionIsActive(
    std::vector<ServicePtr>& services) const {
  const size_t countBefore = services.size();
  for (const auto& [id, service] : m_services) {
    if (service->GetSessionType() != SessionType::VideoSlides || service->IsPaused()) continue;
    if (service->WantsBandwidthBoost()) services.push_back(service);
  }
  return services.size() > countBefore;
}

bool CQoSBandwidthControllerFreshAPI::VideoMainSessionMoreThan180pIsActive(
    std::vector<ServicePtr>& services) const {
  const size_t countBefore = services.size();
  for (const auto& [id, service] : m_services) {
    if (service->GetSessionType() != SessionType::VideoMain || service->IsPaused()) continue;
    if (service->GetBoostBandwidth() <= k180pBandwidth) continue;
    SERVICE_TRACE_BARE(Debug,
                       "CQoSBandwidthControllerFreshAPI::VideoMainSessionMoreThan180pIsActive"
                           << ": Video Session serviceId " << id);
    services.push_back(service);
  }
  return services.size() > countBefore;
}

}  // namespace lumo
