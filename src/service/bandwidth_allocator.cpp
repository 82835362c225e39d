// The allocator's services: their registration, their order, and what is passed on to each.

#include "service/bandwidth_allocator.h"

#include <algorithm>
#include <utility>

#include <zu/result.h>

#include "foundations/option_payload.h"
#include "foundations/service_trace.h"

namespace lumo {

// A new service enters as a paused one, and Resume then gives it its place and its bandwidth. The
// id must equal the service's own GetServiceId(), because active services are found by that and
// paused ones by the key.
int32_t CBandwidthAllocate::RegisterService(Service service, uint32_t serviceId) {
  if (!service) {
    SERVICE_TRACE(Error, "CBandwidthAllocate::RegisterService serviceId = " << serviceId
                                                                            << ", service is NULL");
    return ZU_ERROR_FAILURE;
  }
  {
    // The lock ends with this block, so that Resume does not tell the services while it is held.
    const std::lock_guard lock(m_mutex);
    if (FindService(serviceId) != nullptr) {
      SERVICE_TRACE(Error, "CBandwidthAllocate::RegisterService serviceId = "
                               << serviceId << ", already exist!");
      return ZU_ERROR_FAILURE;
    }
    m_paused.emplace(serviceId, std::move(service));
  }
  return Resume(serviceId);
}

// Fails for an id that is already active, since only paused services can be activated. A service
// that joins lets the history suggest a start; one that leaves, in Pause, does not.
int32_t CBandwidthAllocate::Resume(uint32_t serviceId) {
  if (!Activate(serviceId)) return ZU_ERROR_FAILURE;
  SERVICE_TRACE(Debug, "CBandwidthAllocate::Resume serviceId = " << serviceId);
  Reallocate(/*useSuggestion=*/true);
  return kSuccess;
}

// Succeeds for an unknown or already paused id as well, and still divides the bandwidth anew.
int32_t CBandwidthAllocate::Pause(uint32_t serviceId) {
  Deactivate(serviceId);
  SERVICE_TRACE(Debug, "CBandwidthAllocate::Pause serviceId = " << serviceId);
  Reallocate(/*useSuggestion=*/false);
  return kSuccess;
}

int32_t CBandwidthAllocate::UnregisterService(uint32_t serviceId) {
  // The service is gone before the others hear of it, so none of them can bring it back.
  {
    const std::lock_guard lock(m_mutex);
    // This moves an active service to m_paused, so the extraction below finds it whichever state
    // it was in. Pause then has nothing left to deactivate and only reallocates.
    Deactivate(serviceId);
    if (const auto entry = m_paused.extract(serviceId)) entry.mapped()->Detach();
  }
  return Pause(serviceId);
}

bool CBandwidthAllocate::Activate(uint32_t serviceId) {
  const std::lock_guard lock(m_mutex);
  // Extraction removes the entry at once, so an empty pointer is dropped from the list as well.
  auto entry = m_paused.extract(serviceId);
  if (!entry) {
    SERVICE_TRACE(Warning, "CBandwidthAllocate::Resume serviceId = "
                               << serviceId << " is not available in the list");
    return false;
  }
  if (!entry.mapped()) {
    SERVICE_TRACE(Error, "CBandwidthAllocate::Resume, pService is NULL");
    return false;
  }
  // upper_bound places the service after its equals: among priorities 1, 2, 2, 3 a further 2 goes
  // just before the 3. This keeps the order of resumption within a priority.
  const auto place = std::ranges::upper_bound(m_active, entry.mapped()->GetPriority(), {},
                                              &CServiceWrapper::GetPriority);
  m_active.insert(place, std::move(entry.mapped()));
  MarkLowestPriority();
  return true;
}

// Does nothing for a service that is not active. The flag is cleared by hand because
// MarkLowestPriority visits only the services that remain.
void CBandwidthAllocate::Deactivate(uint32_t serviceId) {
  const std::lock_guard lock(m_mutex);
  const auto active = FindActive(serviceId);
  if (active == m_active.end()) return;
  (*active)->SetRequiredFlag(false);
  // The pointer is copied before the erase, which invalidates the iterator and could otherwise
  // release the last reference.
  m_paused.emplace(serviceId, *active);
  m_active.erase(active);
  MarkLowestPriority();
}

// Leaves the flag on the last active service alone. It has to run after each change to m_active,
// as the last place may have changed hands.
void CBandwidthAllocate::MarkLowestPriority() {
  for (const Service& service : m_active) service->SetRequiredFlag(service == m_active.back());
}

// Looking at the last service is enough because the list is sorted, provided that the audio
// priority sorts ahead of the others.
bool CBandwidthAllocate::HasMoreThanAudio() const {
  return !m_active.empty() && m_active.back()->GetPriority() != kAudioPriority;
}

auto CBandwidthAllocate::FindActive(uint32_t serviceId) const
    -> std::vector<Service>::const_iterator {
  return std::ranges::find_if(
      m_active, [&](const Service& service) { return service->GetServiceId() == serviceId; });
}

// The pointer leads into m_active or m_paused, so it holds only under the mutex and until either
// list changes. Whoever needs the service for longer copies the shared pointer.
auto CBandwidthAllocate::FindService(uint32_t serviceId) const -> const Service* {
  if (const auto active = FindActive(serviceId); active != m_active.end()) return &*active;
  const auto paused = m_paused.find(serviceId);
  return paused != m_paused.end() ? &paused->second : nullptr;
}

auto CBandwidthAllocate::FindServiceOrTrace(const char* operation, uint32_t serviceId) const
    -> const Service* {
  const Service* service = FindService(serviceId);
  if (service == nullptr) {
    SERVICE_TRACE(Error, operation << ", Get service failed or wrong service ID!"
                                   << "serviceId = " << serviceId << "service = " << service);
  }
  return service;
}

auto CBandwidthAllocate::GetService(uint32_t serviceId) const -> Service {
  const std::lock_guard lock(m_mutex);
  const Service* service = FindService(serviceId);
  return service != nullptr ? *service : nullptr;
}

std::vector<uint32_t> CBandwidthAllocate::GetServiceIds() const {
  const std::lock_guard lock(m_mutex);
  std::vector<uint32_t> ids;
  for (const Service& service : m_active) ids.push_back(service->GetServiceId());
  for (const auto& [id, service] : m_paused) ids.push_back(id);
  // The active ids come in order of priority, so the joined list needs sorting. No id appears
  // twice, because a service is in one list at a time.
  std::ranges::sort(ids);
  return ids;
}

auto CBandwidthAllocate::CopyActiveServices() const -> std::vector<Service> {
  const std::lock_guard lock(m_mutex);
  return m_active;
}

// What is passed on to one service

int32_t CBandwidthAllocate::ForwardFeedbackToService(uint32_t nowMs, uint32_t serviceId,
                                                     NetworkMetric& metric,
                                                     std::optional<MonitorResult>& result) {
  // The copy keeps the service alive once the lock is released, so its feedback runs without the
  // mutex. The metrics count the feedback even when the service is not active.
  Service service;
  {
    const std::lock_guard lock(m_mutex);
    m_enoughMetrics.OnFeedback(nowMs);
    if (const auto active = FindActive(serviceId); active != m_active.end()) service = *active;
  }
  return service ? service->FeedbackNetworkMetrics(nowMs, metric, result) : kFailure;
}

// Unlike ForwardFeedbackToService, this reaches paused services too, and calls the service with
// the mutex held.
int32_t CBandwidthAllocate::FeedbackDataSent(uint32_t nowMs, uint32_t serviceId, bool sendFailed,
                                             uint32_t length) {
  const std::lock_guard lock(m_mutex);
  const Service* service = FindServiceOrTrace("CBandwidthAllocate::FeedbackDataSent", serviceId);
  if (service == nullptr) return kFailure;
  (*service)->FeedbackDataSent(nowMs, sendFailed, length);
  return kSuccess;
}

int32_t CBandwidthAllocate::NotifySendFail(uint32_t serviceId) {
  const std::lock_guard lock(m_mutex);
  const Service* service = FindServiceOrTrace("CBandwidthAllocate::NotifySendFail", serviceId);
  if (service == nullptr) return kFailure;
  (*service)->NotifySendBlock();
  return kSuccess;
}

void CBandwidthAllocate::SetAdaptiveAudoBandwidthToggle(uint32_t serviceId) {
  const std::lock_guard lock(m_mutex);
  const Service* found =
      FindServiceOrTrace("CBandwidthAllocate::SetAdaptiveAudoBandwidthToggle", serviceId);
  if (found == nullptr) return;
  // The mutex is recursive, so the call below could come back and change the lists. The copy keeps
  // the service alive even if its entry goes.
  const Service service = *found;
  // The service gets a pointer to the allocator's own settings, so its changes count from the next
  // ComputeWeightedShares on.
  service->ForwardContactNotify(&m_audioConfig);
}

}  // namespace lumo
