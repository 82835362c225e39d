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
  if (!HasProxy("SetBandwidthSharingIfRequired m_pKoviFreshAPIProxy is null")) return false;
  const KoviResult<uint32_t> total = m_pKoviFreshAPIProxy->GetEstimateTotalBandwidth();
  const bool needBwSharing =
      total.valid && BitsToBytes(total.value) > k180pBandwidth && MarkServicesForSharing();
  m_pKoviFreshAPIProxy->ConfigureBandwidthSharing(needBwSharing);
  return needBwSharing;
}

/// Marks nothing, and answers false, unless there are both slides and video to share.
bool CQoSBandwidthControllerFreshAPI::MarkServicesForSharing() {
  std::vector<uint32_t> serviceIds;
  const bool hasContentSession = ContentSessionIsActive(serviceIds);
  const bool hasVideoSession = VideoMainSessionMoreThan180pIsActive(serviceIds);
  const bool needBwSharing = hasContentSession && hasVideoSession;
  SERVICE_TRACE(Debug,
                "CQoSBandwidthControllerFreshAPI::SetBandwidthSharingIfRequired, hasContentSession "
                    << hasContentSession << " hasVideoSession " << hasVideoSession
                    << ", needBwSharing " << needBwSharing);
  if (!needBwSharing) return false;

  // Each mark delivers events, so the next service may be gone.
  for (const uint32_t id : serviceIds) {
    if (const ServicePtr service = FindService(id)) {
      m_pKoviFreshAPIProxy->MarkForBandwidthSharing(service->GetSession());
    }
  }
  return true;
}

bool CQoSBandwidthControllerFreshAPI::ContentSessionIsActive(
    std::vector<uint32_t>& serviceIds) const {
  const size_t countBefore = serviceIds.size();
  for (const auto& [id, service] : m_services) {
    if (service->GetSessionType() != SessionType::VideoSlides || service->IsPaused()) continue;
    if (service->WantsBandwidthBoost()) serviceIds.push_back(id);
  }
  return serviceIds.size() > countBefore;
}

bool CQoSBandwidthControllerFreshAPI::VideoMainSessionMoreThan180pIsActive(
    std::vector<uint32_t>& serviceIds) const {
  const size_t countBefore = serviceIds.size();
  for (const auto& [id, service] : m_services) {
    if (service->GetSessionType() != SessionType::VideoMain || service->IsPaused()) continue;
    if (service->GetBoostBandwidth() <= k180pBandwidth) continue;
    SERVICE_TRACE_BARE(Debug,
                       "CQoSBandwidthControllerFreshAPI::VideoMainSessionMoreThan180pIsActive"
                           << ": Video Session serviceId " << id);
    serviceIds.push_back(id);
  }
  return serviceIds.size() > countBefore;
}

}  // namespace lumo
