#include "simulated_call/estimator_road.h"

#include <stdexcept>

#include <ozu/config_store.h>

namespace sim {
namespace {

/// The estimator takes a gap in a stream's numbers for loss. All packets of the transport share one
/// series, so to the estimator they are one stream.
constexpr uint32_t kMediaId = 1;

}  // namespace

void CEstimatorRoad::SetFeatureToggles() {
  using enum ozuStore::OzuFeatureToggleID;
  for (const auto toggle :
       {EnableBwEstimator, EstimatorDrivesBandwidth, EstimatorDrivesBandwidthOverTcp}) {
    ozuStore::SetFeatureToggle(kCallId, toggle, ConfigData("true"));
  }
}

CEstimatorRoad::CEstimatorRoad(const Scenario& scenario)
    : CLegacyRoad(scenario, /*withEstimator=*/true) {
  if (m_estimator == nullptr) throw std::runtime_error("lumo made no estimator");
}

void CEstimatorRoad::OnSending(Packet& packet) {
  packet.transportSequence = static_cast<uint16_t>(m_estimator->nextTransportSequenceNumber());
  m_estimator->onTwccPacketSent(kMediaId, packet.sentUs, static_cast<uint16_t>(packet.bytes),
                                packet.transportSequence, /*tag=*/0, /*secondTag=*/0);
  CLegacyRoad::OnSending(packet);
}

void CEstimatorRoad::OnReport(Report report, uint64_t nowUs) {
  m_estimator->setRtt(ToTenthsOfMs(nowUs - report.echoedSentUs));
  CLegacyRoad::OnReport(report, nowUs);
}

void CEstimatorRoad::OnTransportFeedback(const TransportFeedback& feedback, uint64_t nowUs) {
  m_estimator->onRtcpFeedback(kMediaId, nowUs, feedback.bytes.data(),
                              static_cast<uint32_t>(feedback.bytes.size()));
  m_estimator->process(nowUs);

  koviv2::MediaEstimate estimate;
  m_estimator->getMediaEstimate(estimate, kMediaId, nowUs);
  m_estimateKbps = estimate.estimateKbps;
}

/// There is no estimate before the first feedback, and the controller would divide a 0 as it is.
uint64_t CEstimatorRoad::EstimateBps() const {
  return m_estimateKbps != 0 ? uint64_t{m_estimateKbps} * kBpsPerKbps : TotalBps();
}

}  // namespace sim
