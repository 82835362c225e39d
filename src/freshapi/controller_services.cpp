// The services and their sessions: registration, pause, re-initialisation and removal.

#include <memory>
#include <utility>

#include "foundations/arithmetic.h"
#include "freshapi/freshapi_controller.h"
#include "freshapi/session_kind.h"

namespace lumo {

using kovi::Call;

// Ties each service to a session of the rate-adaptation call, from registration through pause and
// re-initialisation to removal. RegisterService builds the policy, opens the session, enters the
// service in m_services and starts it; if the start fails, it removes the service again and zeroes
// the id. Entering the call can run listeners that pause, remove or re-initialise the same
// service, so the methods hold a shared pointer to it and look at its state again afterwards. They
// also nest: RegisterService reaches ResumeService, which opens an Operation inside the first one.
int32_t CQoSBandwidthControllerFreshAPI::RegisterService(
    IQoSServiceContact* contact, IQoSServiceListener* listener, uint32_t* serviceId,
    uint8_t priority, bool isUdp, uint8_t serviceKind, uint8_t sessionType, uint32_t maxBandwidth,
    const Call::FecPolicy* fecPolicy, Call::RtxPolicy rtxPolicy) {
  const Operation operation(*this);
  // This exit comes before an id is drawn or a service is built, so nothing has to be undone. A
  // null fecPolicy must stop here because the policy below copies from it.
  if (!AcceptsRegistration(contact, listener, serviceId, priority) ||
      !HasProxy("RegisterService error, m_pKoviFreshAPIProxy is null.") || fecPolicy == nullptr) {
    return kFailure;
  }
  NoteServiceTransport(isUdp);

  const SessionKind kind = ToSessionKind(sessionType);
  Call::SessionPolicy policy{.max_media_bandwidth = BytesToBits(maxBandwidth),
                             .max_session_bandwidth = BytesToBits(maxBandwidth),
                             .priority = kind.priority,
                             .fecPolicy = *fecPolicy,
                             .rtxPolicy = rtxPolicy,
                             .name = kind.name,
                             .sessionType = kind.type};

  *serviceId = NextServiceId();
  const auto service = std::make_shared<Service>(
      ServiceRegistration{*serviceId, contact, listener, priority, serviceKind}, IsReleased());
  service->Initialize(isUdp, UsesPolicy(), !IsAudio(kind.type));
  // The minimum comes from the service, which has to be initialised first, so this field is filled
  // in after the rest of the policy.
  policy.min_media_bandwidth = BytesToBits(service->GetMinMediaBandwidth());

  // The service is not in m_services yet, so after a failure it goes away with the local pointer
  // and only the id needs clearing.
  if (!OpenSession(*service, std::move(policy))) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::RegisterService, create session failed");
    *serviceId = 0;
    return kFailure;
  }
  // Has to come before StartNewService, which resumes the service by its id and so must find it in
  // the map.
  m_services.emplace(service->GetServiceId(), service);

  const int32_t result = StartNewService(*service);
  if (result != kSuccess) {
    // The error of the start is what the caller gets; the result of the removal is dropped.
    RemoveService(*service);
    *serviceId = 0;
  }
  return result;
}

int32_t CQoSBandwidthControllerFreshAPI::StartNewService(Service& service) {
  const Call::SessionPolicy& policy = service.GetSessionPolicy();
  SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI::RegisterService, session.id = "
                          << service.GetSession() << ", serviceId = " << service.GetServiceId()
                          << ", kovi sessionPolicy sessionType = " << policy.sessionType
                          << ", max_session_bandwidth = " << policy.max_session_bandwidth
                          << ", min_media_bandwidth = " << policy.min_media_bandwidth
                          << ", max_media_bandwidth = " << policy.max_media_bandwidth
                          << ", priority = " << policy.priority);
  service.SetRequiredFlag(policy.sessionType == Call::SessionType::VideoSlides);
  // Counts the new service's demand in and works out the sharing again. The result is dropped, as
  // the StartSession below gives the answer.
  ResumeService(service.GetServiceId());

  // What the engine has done to the service from a callback stands.
  if (!service.IsAttached() || service.IsPaused()) return kSuccess;
  return m_pKoviFreshAPIProxy->StartSession(service.GetSession());
}

int32_t CQoSBandwidthControllerFreshAPI::UnregisterService(uint32_t serviceId) {
  const Operation operation(*this);
  // This pointer keeps the service alive after RemoveService has erased the map's own.
  const ServicePtr service = FindService(serviceId, "UnregisterService");
  if (service == nullptr) return kFailure;
  if (!HasProxy("UnregisterService error, m_pKoviFreshAPIProxy is null.")) return kFailure;
  return RemoveService(*service);
}

/// The service is gone before its session ends, because that calls the other listeners.
int32_t CQoSBandwidthControllerFreshAPI::RemoveService(Service& service) {
  service.Detach();
  // Does nothing if a listener has already removed the service. The reference stays valid
  // afterwards because the callers hold a pointer of their own.
  m_services.erase(service.GetServiceId());
  return CloseSession(service);
}

int32_t CQoSBandwidthControllerFreshAPI::PauseService(uint32_t serviceId) {
  const Operation operation(*this);
  const ServicePtr service = FindService(serviceId, "PauseService");
  if (service == nullptr) return kFailure;
  SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI::PauseService, serviceid " << serviceId);
  // Comes before SetPaused, which sums the demands afresh and may set another total bandwidth.
  RecordBandwidthHistory();
  return SetPaused(*service, true);
}

int32_t CQoSBandwidthControllerFreshAPI::ResumeService(uint32_t serviceId) {
  const Operation operation(*this);
  const ServicePtr service = FindService(serviceId, "ResumeService");
  if (service == nullptr) return kFailure;
  SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI::ResumeService, serviceid " << serviceId);
  return SetPaused(*service, false);
}

int32_t CQoSBandwidthControllerFreshAPI::SetPaused(Service& service, bool isPaused) {
  service.SetPaused(isPaused);
  service.Refresh();
  SumServiceDemands();
  TryToSetCurrentTotalBandwidth(/*useSuggestedInit=*/!isPaused);
  // Pausing the last active slides service ends the sharing here, because the scan for candidates
  // skips paused services.
  m_isSharingActive = SetBandwidthSharingIfRequired();

  // A callback may have paused or resumed the service meanwhile, and has the last word.
  return service.IsPaused() ? m_pKoviFreshAPIProxy->StopSession(service.GetSession())
                            : m_pKoviFreshAPIProxy->StartSession(service.GetSession());
}

int32_t CQoSBandwidthControllerFreshAPI::ReInitService(uint32_t serviceId,
                                                       const Call::FecPolicy* fecPolicy,
                                                       Call::RtxPolicy rtxPolicy) {
  if (fecPolicy == nullptr) return kFailure;
  const Operation operation(*this);
  const ServicePtr service = FindService(serviceId);
  if (service == nullptr) {
    SERVICE_TRACE(Info, "CQoSBandwidthControllerFreshAPI::ReInitService serviceid "
                            << serviceId << " is not registered.");
    return kFailure;
  }
  if (!HasProxy("ReInitService error, m_pKoviFreshAPIProxy is null.")) return kFailure;
  // Copied before the session closes, since a listener may then replace the service's policy. The
  // name, priority and bandwidth limits carry over; only FEC and RTX change.
  Call::SessionPolicy policy = service->GetSessionPolicy();
  policy.fecPolicy = *fecPolicy;
  policy.rtxPolicy = rtxPolicy;

  if (const int32_t result = CloseSession(*service); result != kSuccess) {
    SERVICE_TRACE(
        Error,
        "CQoSBandwidthControllerFreshAPI::ReInitService error, destroySession returns " << result);
    return result;
  }

  // The other listeners have run, and may have removed the service or re-initialised it again.
  if (!service->IsAttached()) return kFailure;
  // Such a session comes from a nested ReInitService. Opening another would overwrite its id in
  // the service, and nobody could destroy it any more.
  if (service->HasSession()) return kSuccess;

  if (!OpenSession(*service, std::move(policy))) {
    SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::ReInitService CreateSession error");
    return kFailure;
  }
  // A paused service gets its new session but is not started; ResumeService does that later.
  return service->IsPaused() ? kSuccess : m_pKoviFreshAPIProxy->StartSession(service->GetSession());
}

bool CQoSBandwidthControllerFreshAPI::OpenSession(Service& service, Call::SessionPolicy policy) {
  Session session = Call::kInvalidSession;
  if (m_pKoviFreshAPIProxy->createSession(policy, session) != kSuccess) return false;
  // Done only after success, so a failed creation leaves the service's former policy in place.
  service.SetSessionInfo(session, std::move(policy));
  return true;
}

/// The service gives up the id first: the call frees it before it runs the listeners, and only
/// those can make this fail.
int32_t CQoSBandwidthControllerFreshAPI::CloseSession(Service& service) {
  // Makes closing repeatable: a service that has already given up its session counts as closed.
  if (!service.HasSession()) return kSuccess;
  return m_pKoviFreshAPIProxy->DestroySession(service.TakeSession());
}

auto CQoSBandwidthControllerFreshAPI::FindService(uint32_t serviceId) const -> ServicePtr {
  if (const auto found = m_services.find(serviceId); found != m_services.end()) {
    // The returned copy of the pointer keeps the service alive for the caller even if a listener
    // takes it out of the map.
    return found->second;
  }
  TraceUnknownService(serviceId, "GetSessionById");
  return nullptr;
}

auto CQoSBandwidthControllerFreshAPI::FindService(uint32_t serviceId, const char* operation) const
    -> ServicePtr {
  ServicePtr service = FindService(serviceId);
  if (service == nullptr) TraceUnknownService(serviceId, operation);
  return service;
}

Call::Session CQoSBandwidthControllerFreshAPI::GetSessionById(uint32_t serviceId,
                                                              const char* operation) const {
  const ServicePtr service = FindService(serviceId, operation);
  return service != nullptr ? service->GetSession() : Call::kInvalidSession;
}

auto CQoSBandwidthControllerFreshAPI::FindOwner(Session session) const -> ServicePtr {
  for (const auto& [id, service] : m_services) {
    // The map is keyed by service id, so a session has to be searched for. The first test passes
    // over services that are between two sessions, as in the middle of ReInitService.
    if (service->HasSession() && service->GetSession() == session) return service;
  }
  return nullptr;
}

void CQoSBandwidthControllerFreshAPI::TraceUnknownService(uint32_t serviceId,
                                                          const char* operation) const {
  SERVICE_TRACE(Error, "CQoSBandwidthControllerFreshAPI::" << operation << " error, serviceid "
                                                           << serviceId << " is not registered.");
}

}  // namespace lumo
