/*
 * Takes the packets that come off the link and answers them with reports, NACKs and, on the
 * estimator's road, transport-wide feedback. An arrival goes to the timeline, to the generator of
 * its service and then to the loss recovery, and the media that this brings back go into the same
 * generator. A report leaves when the generator says, in answer to a packet, that one is due.
 * NACKs and transport-wide feedback wait until the link has no more packets for this tick.
 */
#include "simulated_call/receiver.h"

#include <utility>

namespace sim {
namespace {

constexpr uint32_t kReceiverSsrc = 1;
constexpr uint32_t kSenderSsrc = 2;

// The number that a kind has as a source in its service's generator, from 0 to kPacketKinds - 1.
constexpr uint32_t SourceId(PacketKind kind) { return static_cast<uint32_t>(kind); }

}  // namespace

CReceiver::CReceiver(const Scenario& scenario, CLink& link, CTimeline& timeline)
    : m_link(link), m_timeline(timeline), m_streams(scenario.services.size()) {
  lumo::QoSGroupKey key{.name = "receiver", .nameLength = 8};
  const bool isUdp = scenario.link.transport == Transport::Udp;
  for (Stream& stream : m_streams) {
    stream.generator.reset(lumo::CreateFeedbackGeneratorEx(key, isUdp, kPacketKinds));
  }
  // Stays null on the other roads, so each use checks it first.
  if (scenario.road == RoadKind::Estimator) m_twcc.reset(lumo::CreateTWCCFeedbackGeneratorEx());
}

void CReceiver::Tick(uint64_t nowUs) {
  while (const auto packet = m_link.Receive(nowUs)) Receive(*packet, nowUs);
  // Comes after the arrivals, so that the recovery already knows of the gaps and repairs that this
  // tick's packets bring.
  for (size_t service = 0; service < m_streams.size(); ++service) SendNacks(service, nowUs);
  if (m_twcc && m_twcc->timeUntilNextFeedback(nowUs) == 0) SendTransportFeedback(nowUs);
}

/// Whatever crossed the link arrived "as it was sent" on its own source, protection too. That is
/// how it counts towards the receive rate.
void CReceiver::Receive(const Packet& packet, uint64_t nowUs) {
  m_timeline.OnArrived(packet);
  if (m_twcc) m_twcc->onPacketReceived(nowUs, packet.transportSequence, /*tag=*/0);

  // The generator gets only the low 16 bits of the number, so packet 65537 is shown to it as 1.
  const bool isReportDue = m_streams[packet.service].generator->OnDataReceived(
      ToTick(nowUs), SourceId(packet.kind), static_cast<uint16_t>(packet.sequence), packet.bytes,
      ToTenthsOfMs(packet.sentUs), ToTenthsOfMs(nowUs), lumo::PKT_RECV_NORMAL,
      /*isMedia=*/packet.kind == PacketKind::Media);
  // Must come before the report, so that what this very packet repairs is counted in it.
  Repair(packet, nowUs);
  if (isReportDue) SendReport(packet, nowUs);
}

/// The media that a packet brings back is shown to the generator as well, on the media's source.
void CReceiver::Repair(const Packet& packet, uint64_t nowUs) {
  Stream& stream = m_streams[packet.service];
  // Only a FEC packet marks its repairs as FEC; those of any other kind count as retransmissions.
  const auto how = packet.kind == PacketKind::Fec ? lumo::PKT_RECV_FEC : lumo::PKT_RECV_RTX;
  for (const uint32_t sequence : stream.recovery.OnPacket(packet, nowUs)) {
    stream.generator->OnDataReceived(ToTick(nowUs), SourceId(PacketKind::Media),
                                     static_cast<uint16_t>(sequence), /*length=*/0,
                                     /*txTimestamp=*/0, /*rxTimestamp=*/0, how, /*isMedia=*/true);
    m_timeline.OnRepaired();
  }
}

void CReceiver::SendReport(const Packet& prompt, uint64_t nowUs) {
  Stream& stream = m_streams[prompt.service];
  stream.generator->GetNetworkMetricFeedback(ToTick(nowUs), &stream.metric);
  // The send time of the packet that prompted the report goes back with it, and CRoad::OnReport
  // works out the round trip from that.
  m_link.SendFeedback(
      Report{prompt.service, stream.metric, stream.recovery.TakeFecStats(), prompt.sentUs}, nowUs);
}

void CReceiver::SendNacks(size_t service, uint64_t nowUs) {
  for (const uint32_t sequence : m_streams[service].recovery.TakeRequests(nowUs)) {
    m_link.SendFeedback(Nack{service, sequence}, nowUs);
  }
}

void CReceiver::SendTransportFeedback(uint64_t nowUs) {
  std::vector<uint8_t> bytes(kMaxPacketBytes);
  // The buffer starts at the size of a full packet and is cut to the length that the builder
  // returns. The count is 8 bits wide and goes from 255 back to 0.
  bytes.resize(m_twcc->buildFeedbackDefault(bytes.data(), bytes.size(), kReceiverSsrc, kSenderSsrc,
                                            m_twccCount++, nowUs));
  m_link.SendFeedback(TransportFeedback{std::move(bytes)}, nowUs);
}

}  // namespace sim
