/*
 * Passes the engine's calls on to the estimator it owns, through a guard that takes no lock. Two
 * operations never reach the estimator: onBytesSent and getStatistics are answered here with fixed
 * results. The queries that fill a structure clear it before forwarding, so a caller's old values
 * do not survive in fields that are left unwritten.
 */
#include "service/estimator_proxy.h"

#include <utility>

#include "kovi/estimator/bandwidth_estimator_impl.h"

namespace lumo {

// Delegates to the constructor that takes ownership. Creation may yield no estimator, which is why
// ShareEstimator asks HasEstimator right after constructing the proxy.
CBandwidthEstimatorProxy::CBandwidthEstimatorProxy(
    const koviv2::BandwidthEstimatorSettings& settings)
    : CBandwidthEstimatorProxy(koviv2::BandwidthEstimatorImpl::create(settings)) {}

CBandwidthEstimatorProxy::CBandwidthEstimatorProxy(std::unique_ptr<BandwidthEstimator> estimator)
    : m_estimator(std::move(estimator)) {}

bool CBandwidthEstimatorProxy::onPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size,
                                            uint32_t tag, uint16_t secondTag) {
  return m_estimator.Forward<&TwccProtocol::onPacketSent>(mediaId, sendUs, size, tag, secondTag);
}

bool CBandwidthEstimatorProxy::onTwccPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size,
                                                uint16_t sequence, uint32_t tag,
                                                uint16_t secondTag) {
  return m_estimator.Forward<&TwccProtocol::onTwccPacketSent>(mediaId, sendUs, size, sequence, tag,
                                                              secondTag);
}

// Reports false without telling the estimator, so bytes announced this way do not count as sent
// there.
bool CBandwidthEstimatorProxy::onBytesSent(uint32_t /*mediaId*/, uint64_t /*nowUs*/,
                                           uint16_t /*bytes*/) {
  return false;
}

bool CBandwidthEstimatorProxy::onRtcpFeedback(uint32_t mediaId, uint64_t nowUs, const uint8_t* data,
                                              uint32_t length) {
  return m_estimator.Forward<&TwccProtocol::onRtcpFeedback>(mediaId, nowUs, data, length);
}

// Each number comes from the one estimator inside, so senders that share this proxy draw on a
// single sequence.
uint32_t CBandwidthEstimatorProxy::nextTransportSequenceNumber() {
  return m_estimator.Forward<&TwccProtocol::nextTransportSequenceNumber>();
}

void CBandwidthEstimatorProxy::reserved(uint64_t first, uint64_t second, uint64_t third) {
  m_estimator.Forward<&TwccProtocol::reserved>(first, second, third);
}

void CBandwidthEstimatorProxy::setRtt(uint32_t rtt) {
  m_estimator.Forward<&BandwidthEstimator::setRtt>(rtt);
}

void CBandwidthEstimatorProxy::process(uint64_t nowUs) {
  m_estimator.Forward<&BandwidthEstimator::process>(nowUs);
}

// Hands back an empty structure whatever the estimator has measured. Callers that need live
// figures have getMediaEstimate and getCounters.
void CBandwidthEstimatorProxy::getStatistics(koviv2::EstimatorStatistics& statistics,
                                             uint64_t /*nowUs*/) {
  statistics = {};
}

void CBandwidthEstimatorProxy::getMediaEstimate(koviv2::MediaEstimate& estimate, uint32_t mediaId,
                                                uint64_t nowUs) {
  estimate = {};
  m_estimator.Forward<&BandwidthEstimator::getMediaEstimate>(estimate, mediaId, nowUs);
}

void CBandwidthEstimatorProxy::getCounters(koviv2::EstimatorCounters& counters) {
  counters = {};
  m_estimator.Forward<&BandwidthEstimator::getCounters>(counters);
}

void CBandwidthEstimatorProxy::takeFeedbackLossStats(koviv2::FeedbackLossStats& stats) {
  stats = {};
  m_estimator.Forward<&BandwidthEstimator::takeFeedbackLossStats>(stats);
}

void CBandwidthEstimatorProxy::getFeedbackLossStats(koviv2::FeedbackLossStats& stats) {
  stats = {};
  m_estimator.Forward<&BandwidthEstimator::getFeedbackLossStats>(stats);
}

// The observer is handed to the estimator itself and not kept here, so its callbacks do not pass
// through this proxy.
void CBandwidthEstimatorProxy::setObserver(koviv2::BandwidthEstimatorObserver* observer) {
  m_estimator.Forward<&BandwidthEstimator::setObserver>(observer);
}

void CBandwidthEstimatorProxy::setStartEstimate(uint32_t kbps) {
  m_estimator.Forward<&BandwidthEstimator::setStartEstimate>(kbps);
}

}  // namespace lumo
