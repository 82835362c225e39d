/*
 * Sets up a lumo controller and passes on to it what the sender does and hears. The constructor
 * sets the process-wide options, then creates and initialises the controller, and Register adds
 * the services to it. From then on OnSending tells it of each packet and OnReport of each report,
 * while Tick watches for reports that fail to come. The concrete roads build on this and override
 * the virtual methods where they differ.
 */
#include "simulated_call/road.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace sim {
namespace {

constexpr uint8_t kAudioPriority = 0;
constexpr uint8_t kVideoPriority = 8;

/// Reports come at least four times a second, so this much silence means that some are missing.
constexpr uint64_t kFeedbackTimeoutUs = 500 * kUsPerMs;

// Takes any result but 0 as a refusal and throws, which ends the setup of the call.
void Require(int32_t result, const std::string& what) {
  if (result != 0) throw std::runtime_error("lumo refused " + what);
}

/// Options hold for the whole process, and Initialize reads them.
void SetOptions(const Scenario& scenario) {
  const std::string& policy = scenario.policy;
  Require(lumo::QoSSetOption(lumo::QOS_OPT_ADJUSTMENT_POLICY, policy.data(),
                             static_cast<uint32_t>(policy.size())),
          "the policy " + policy);

  const uint32_t start = KbpsToBytesPerSec(scenario.startKbps);
  Require(lumo::QoSSetOption(lumo::QOS_OPT_INIT_BANDWIDTH, &start, sizeof start), "the start");
}

}  // namespace

CRoad::CRoad(const Scenario& scenario, ControllerFactory create, bool withEstimator)
    : m_isUdp(scenario.link.transport == Transport::Udp),
      m_feedbackOverdueUs(scenario.clockStartUs + kFeedbackTimeoutUs) {
  // Has to come before Initialize, or the controller would start without this scenario's policy
  // and bandwidth.
  SetOptions(scenario);
  lumo::QoSGroupKey key{.name = "sender", .nameLength = 6};
  m_controller.reset(create(key));
  if (m_controller == nullptr) throw std::runtime_error("lumo made no controller");

  Require(m_controller->SetCallId(kCallId), "the call id");
  Require(m_controller->Initialize(m_isUdp, /*reserved=*/0, /*usePolicy=*/true,
                                   /*highInitBandwidth=*/false, withEstimator),
          "to initialise the controller");
}

uint32_t CRoad::Register(const ServiceSpec& setup,
                         std::unique_ptr<lumo::IQoSServiceListener> listener,
                         const SessionSpec& session) {
  // The contact and the listener are on the heap, so the addresses that lumo gets stay good when a
  // later registration makes the vector grow.
  m_registrations.push_back({std::make_unique<CServiceContact>(setup), std::move(listener)});
  Registration& added = m_registrations.back();
  const uint8_t priority = setup.kind == MediaKind::Audio ? kAudioPriority : kVideoPriority;
  Require(
      m_controller->RegisterService(added.contact.get(), added.listener.get(), &added.id, priority,
                                    m_isUdp, /*serviceKind=*/0, static_cast<uint8_t>(session.type),
                                    session.maxBytesPerSec, &session.fecPolicy, session.rtxPolicy),
      "the service " + setup.name);
  return added.id;
}

void CRoad::OnSending(Packet& packet) {
  const bool isFec = packet.kind == PacketKind::Fec;
  // Padding is reported as retransmission, since it is paid for from the same share.
  const bool isRtx =
      packet.kind == PacketKind::Retransmission || packet.kind == PacketKind::Padding;
  // The service's index finds its id here, which is why services must be added in the order of
  // their indices.
  m_controller->FeedbackDataSent(ToTick(packet.sentUs), ServiceId(packet.service), /*reserved=*/0,
                                 packet.bytes, isFec, isRtx, /*sendFailed=*/false);
}

void CRoad::OnSendBlocked(size_t service) { m_controller->NotifySendBlock(ServiceId(service)); }

void CRoad::OnReport(Report report, uint64_t nowUs) {
  m_feedbackOverdueUs = nowUs + kFeedbackTimeoutUs;
  // Replaces the metric's round trip with one measured on the sender's clock alone: a packet sent
  // 104 ms ago gives 1040 tenths. It includes any wait in the link's queue.
  report.metric.rtt = ToTenthsOfMs(nowUs - report.echoedSentUs);
  m_controller->FeedbackNetworkMetrics(ToTick(nowUs), ServiceId(report.service), &report.metric,
                                       EstimateBps());
}

void CRoad::Tick(uint64_t nowUs) {
  if (nowUs < m_feedbackOverdueUs) return;
  // Starts the wait anew, so that a long silence is signalled once per timeout and not on every
  // tick. If the last report came at 2.0 s, the calls follow at 2.5 s, 3.0 s and so on.
  m_feedbackOverdueUs = nowUs + kFeedbackTimeoutUs;
  OnFeedbackMissing(nowUs);
}

void CRoad::OnFeedbackMissing(uint64_t nowUs) {
  m_controller->TickKoviForMissingFeedback(ToTick(nowUs));
}

}  // namespace sim
