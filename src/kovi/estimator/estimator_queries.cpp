// What the estimator tells the engine and the log.

#include <algorithm>
#include <atomic>

#include "foundations/arithmetic.h"
#include "kovi/estimator/bandwidth_estimator_impl.h"
#include "kovi/estimator/estimator_trace.h"

namespace koviv2 {
namespace {

// Loss fractions are carried in 256ths, as in RTCP receiver reports.
constexpr float kLossFractionScale = 256;

constexpr int64_t kShortLossWindowNs = 500 * kNsPerMs;
constexpr int64_t kMiddleLossWindowNs = kNsPerSecond;
constexpr int64_t kLongLossWindowNs = 5 * kNsPerSecond;

constexpr uint64_t kCombinedLogIntervalUs = 100'000;
constexpr int64_t kDetailLogIntervalUs = kUsPerSecond;
constexpr int64_t kLogIntervalUs = 5 * kUsPerSecond;

/// All the estimators of the process share one allowance. Their clocks may differ, so a time before
/// the last line's counts as long after it.
bool mayLogCombinedEstimate(uint64_t nowUs) {
  static constinit std::atomic<uint64_t> lastLineUs{0};
  uint64_t lastUs = lastLineUs.load(std::memory_order_relaxed);
  // If two estimators read the same last time, the exchange succeeds for just one of them, and
  // only that one logs. Relaxed order will do, since the time guards no other data.
  return nowUs - lastUs >= kCombinedLogIntervalUs &&
         lastLineUs.compare_exchange_strong(lastUs, nowUs, std::memory_order_relaxed);
}

// A loss of 0.25 becomes 64. A loss of 1 would be 256, which does not fit, and saturates to 255.
uint8_t toLossFraction(float lossRate) {
  return lumo::SaturateCast<uint8_t>(lossRate * kLossFractionScale);
}

}  // namespace

uint32_t BandwidthEstimatorImpl::combineEstimates(uint64_t nowUs, uint32_t delayBasedKbps) const {
  const uint32_t lossBasedKbps = m_lossBased.estimateKbps();
  // A loss-based estimate of 0 stands for having none; taking the minimum with it would publish 0.
  if (!m_settings.lbeEnabled || lossBasedKbps == 0) return delayBasedKbps;

  const uint32_t finalKbps = std::min(delayBasedKbps, lossBasedKbps);
  // verboseLog is tested first, so that an estimator that does not log leaves the shared allowance
  // to the others.
  if (m_settings.verboseLog && mayLogCombinedEstimate(nowUs)) {
    ESTIMATOR_TRACE(Info, "BWE-TFRC: delaybasedEstimate = "
                              << delayBasedKbps << "kbps lossbasedEstimate = " << lossBasedKbps
                              << "kbps finalEstimate = " << finalKbps << "kbps");
  }
  return finalKbps;
}

bwe::Estimates BandwidthEstimatorImpl::publishedEstimates(uint64_t nowUs,
                                                          const bwe::Estimates& delayBased) const {
  const uint32_t estimateKbps = combineEstimates(nowUs, delayBased.estimateKbps);
  // The stable estimate may not exceed the published one. With delay-based values of 2000 and
  // 1800, a loss-based 1900 gives 1900 and 1800, and 1500 gives 1500 for both.
  return {estimateKbps, std::min(delayBased.stableKbps, estimateKbps)};
}

MediaEstimate BandwidthEstimatorImpl::estimateFor(const StreamState& stream, uint64_t nowUs) const {
  // The scout is asked at the feedback clock's time, because processPacket feeds it receive times
  // from that clock. Everything else here is measured at nowUs.
  const bwe::Estimates estimates =
      publishedEstimates(nowUs, m_scout.getEstimates(m_feedbackClock.nowNs()));
  // The peak and the plain estimate carry the same number. Both, like the stable one and the rtt,
  // belong to the path and are equal for all streams; the other fields are the stream's own.
  return {.lossFraction = toLossFraction(stream.lossRate(nowUs)),
          .queuingDelay = stream.queuingDelay(),
          .rtt = m_rtt,
          .receiveRateKbps = stream.receiveRateKbps(nowUs),
          .minFeedbackDelay = stream.minFeedbackDelayTicks,
          .estimateKbps = estimates.estimateKbps,
          .peakEstimateKbps = estimates.estimateKbps,
          .stableEstimateKbps = estimates.stableKbps};
}

void BandwidthEstimatorImpl::getMediaEstimate(MediaEstimate& estimate, uint32_t mediaId,
                                              uint64_t nowUs) {
  const StreamState* const stream = findStream(mediaId);
  // An unknown stream overwrites the caller's struct with defaults, so no old values remain in it.
  estimate = stream == nullptr ? MediaEstimate{} : estimateFor(*stream, nowUs);
}

// Sums up the active streams: receive rates add up with saturation, delays take the largest value,
// and loss is averaged by packet rate. The estimates come from the path as a whole.
void BandwidthEstimatorImpl::getStatistics(EstimatorStatistics& statistics, uint64_t nowUs) {
  statistics = {};
  bool anyActive = false;
  float weightedLoss = 0;
  float packetRates = 0;
  for (const auto& stream : m_streams) {
    if (!stream->isActive(nowUs)) continue;
    anyActive = true;
    statistics.receiveRateKbps =
        lumo::SaturatingAdd(statistics.receiveRateKbps, stream->receiveRateKbps(nowUs));
    statistics.queuingDelay = std::max(statistics.queuingDelay, stream->queuingDelay());
    statistics.minFeedbackDelay =
        std::max(statistics.minFeedbackDelay, stream->minFeedbackDelayTicks);
    const auto packetRate = static_cast<float>(stream->lossRatio.GetPacketRate());
    // Weighting keeps a sparse stream from dominating: 10% loss at 100 packets a second beside
    // none at 300 gives 10 / 400, or 2.5%.
    weightedLoss += stream->lossRate(nowUs) * packetRate;
    packetRates += packetRate;
  }
  // With no active stream the defaults stand, and the estimates are left out too.
  if (!anyActive) return;

  const auto delayBased = m_scout.getEstimatesForStatistics(m_feedbackClock.nowNs());
  const bwe::Estimates estimates = publishedEstimates(nowUs, delayBased.estimates);
  const LossEventWindow& losses = m_lossBased.lossEvents();
  // The floor of 1 avoids dividing by zero when the active streams have no packet rate yet.
  statistics.lossFraction = toLossFraction(weightedLoss / std::max(packetRates, 1.0f));
  statistics.rtt = m_rtt;
  statistics.estimateKbps = statistics.peakEstimateKbps = estimates.estimateKbps;
  statistics.stableEstimateKbps = estimates.stableKbps;
  // These come from the loss events of the whole path and are not scaled to 256ths, unlike
  // lossFraction above.
  statistics.loss500ms = losses.count(kShortLossWindowNs).lossFraction();
  statistics.loss1s = losses.count(kMiddleLossWindowNs).lossFraction();
  statistics.loss5s = losses.count(kLongLossWindowNs).lossFraction();
  statistics.baseDelayShifts = delayBased.baseDelayShifts;
}

// Reads without clearing, so repeated calls see the same interval. Activity is judged at the last
// event, as the caller passes no time.
void BandwidthEstimatorImpl::getFeedbackLossStats(FeedbackLossStats& stats) {
  stats = {};
  for (const auto& stream : m_streams) {
    if (!stream->isActive(m_counters.lastEventUs)) continue;
    stats.maxLostFeedback = std::max(stats.maxLostFeedback, stream->maxLostFeedback);
  }
  // No packet was processed since the spread was last cleared: the estimates keep their defaults,
  // and the average is not divided by zero.
  if (m_spread.count == 0) return;
  stats.minEstimateKbps = m_spread.minKbps;
  stats.maxEstimateKbps = m_spread.maxKbps;
  stats.avgEstimateKbps =
      static_cast<double>(m_spread.totalKbps) / static_cast<double>(m_spread.count);
}

// Reads first and clears afterwards, so each call starts a new interval for the next.
void BandwidthEstimatorImpl::takeFeedbackLossStats(FeedbackLossStats& stats) {
  getFeedbackLossStats(stats);
  for (const auto& stream : m_streams) {
    // An inactive stream was left out of the result, so its maximum is kept until it is active
    // again and can be reported.
    if (stream->isActive(m_counters.lastEventUs)) stream->maxLostFeedback = 0;
  }
  m_spread = {};
}

void BandwidthEstimatorImpl::periodicLog(uint64_t nowUs) {
  const bool isDetailed = lumo::IsTraced(lumo::TraceLevel::Detail);
  // Detail tracing shortens the interval from five seconds to one.
  if (since(m_lastLogUs, nowUs) < (isDetailed ? kDetailLogIntervalUs : kLogIntervalUs)) return;
  m_lastLogUs = nowUs;

  // Outlives the loop on purpose: logPath gets the last stream's estimate, but prints only its
  // peak and stable values, which do not depend on the stream.
  MediaEstimate estimate;
  for (const auto& stream : m_streams) {
    estimate = estimateFor(*stream, nowUs);
    logStream(*stream, estimate, nowUs);
  }
  logPath(estimate, nowUs);
}

// Values are scaled back for reading: a loss fraction of 64 prints as 0.25, and the queuing delay,
// kept in tenths of a millisecond, prints in milliseconds.
void BandwidthEstimatorImpl::logStream(const StreamState& stream, const MediaEstimate& estimate,
                                       uint64_t nowUs) const {
  // clang-format off
  ESTIMATOR_TRACE(Info, "BandwidthEstimatorImpl::periodicLog"
      << " MediaId=" << stream.mediaId
      << " rtt=" << static_cast<double>(estimate.minFeedbackDelay) * kUsPerTick / kUsPerMs << "ms"
      << " delay=" << static_cast<double>(estimate.queuingDelay) / lumo::kTenthsPerMs << "ms"
      << " koviLoss=" << estimate.lossFraction / kLossFractionScale
      << " " << stream.lostPackets << "pkts"
      << " TWSN: tx=" << stream.history.lastSent()
      << " ack=" << stream.history.highestAcknowledged()
      << " processed=" << stream.processedSequence
      << " next=" << stream.history.nextToProcess()
      << " txtime=" << stream.lastSendUs << "us"
      << " rxtime=" << stream.latestReceiveUs << "us"
      << " TWCC: " << stream.feedbackMessages << " reports,"
      << " interval=" << since(stream.lastFeedbackUs, nowUs) / kUsPerMs << "ms"
      << " fbSeq=" << stream.lastFeedbackCount);
  // clang-format on
}

void BandwidthEstimatorImpl::logPath(const MediaEstimate& estimate, uint64_t nowUs) {
  EstimatorStatistics statistics;
  // Gathers the totals afresh, so the loss and receive rate printed here cover all active streams,
  // while the lines before it each tell of one.
  getStatistics(statistics, nowUs);
  // clang-format off
  ESTIMATOR_TRACE(Info, "BandwidthEstimatorImpl::periodicLog"
      << " BWE: offset=" << m_scout.getOffset() << " ms"
      << " estimate: peak=" << estimate.peakEstimateKbps << "kbps"
      << " stable=" << estimate.stableEstimateKbps << "kbps"
      << " LossEst=" << m_lossBased.estimateKbps() << "kbps"
      << " lossEventRatio= " << m_lossBased.lossEventRate()
      << " koviLoss=" << statistics.lossFraction / kLossFractionScale
      << " loss500ms=" << statistics.loss500ms
      << " loss1s=" << statistics.loss1s
      << " loss5s=" << statistics.loss5s
      << " receiveRateFloor=" << m_lossBased.receiveRateFloorKbps() << "kbps"
      << " backoffCount=" << m_lossBased.backoffCount()
      << " sendRate=" << m_scout.getSendRate(usToNs(nowUs), kNsPerSecond) << "kbps"
      << " receiveRate=" << statistics.receiveRateKbps << "kbps");
  // clang-format on
}

}  // namespace koviv2
