/*
 * Runs the sending end of the call, one millisecond per tick. Feedback is taken first, so that the
 * road and the services know of it before they send. Then the road checks for missing reports, its
 * total goes to the timeline, and each service's packets pass through the road on their way to the
 * link.
 */
#include "simulated_call/sender.h"

#include <variant>

#include "simulated_call/estimator_road.h"
#include "simulated_call/freshapi_road.h"
#include "simulated_call/legacy_road.h"

namespace sim {
namespace {

std::unique_ptr<CRoad> MakeRoad(const Scenario& scenario) {
  if (scenario.road == RoadKind::Legacy) return std::make_unique<CLegacyRoad>(scenario);
  if (scenario.road == RoadKind::FreshApi) return std::make_unique<CFreshApiRoad>(scenario);
  // The toggles are set before the road, and with it the controller, is made.
  CEstimatorRoad::SetFeatureToggles();
  return std::make_unique<CEstimatorRoad>(scenario);
}

}  // namespace

CSender::CSender(const Scenario& scenario, CLink& link, CTimeline& timeline)
    : m_link(link), m_timeline(timeline), m_road(MakeRoad(scenario)) {
  for (const ServiceSpec& setup : scenario.services) {
    // The size is read before the new element is added, so the first service gets index 0, the
    // next 1.
    m_road->AddService(m_services.emplace_back(setup, m_services.size()));
  }
}

void CSender::Tick(uint64_t nowUs) {
  while (const auto feedback = m_link.ReceiveFeedback(nowUs)) TakeFeedback(*feedback, nowUs);
  m_road->Tick(nowUs);
  m_timeline.OnEstimate(m_road->TotalBps());
  for (size_t service = 0; service < m_services.size(); ++service) Send(service, nowUs);
}

void CSender::TakeFeedback(const Feedback& feedback, uint64_t nowUs) {
  if (const auto* report = std::get_if<Report>(&feedback)) {
    m_road->OnReport(*report, nowUs);
  } else if (const auto* nack = std::get_if<Nack>(&feedback)) {
    m_services[nack->service].OnNack(nack->sequence);
  } else {
    m_road->OnTransportFeedback(std::get<TransportFeedback>(feedback), nowUs);
  }
}

void CSender::Send(size_t service, uint64_t nowUs) {
  if (m_link.IsBlocked(nowUs)) {
    // The service's clock and encoder run on while the link is blocked; the road hears of it only
    // when a frame was lost to it.
    if (m_services[service].TickBlocked()) m_road->OnSendBlocked(service);
    return;
  }
  for (Packet& packet : m_services[service].Tick(nowUs)) {
    m_road->OnSending(packet);
    // The queue is read before Send, so that the packet's wait does not include the packet itself.
    m_timeline.OnSent(packet, m_link.QueueUs(nowUs));
    if (!m_link.Send(packet, nowUs)) m_timeline.OnLost(packet);
  }
}

}  // namespace sim
