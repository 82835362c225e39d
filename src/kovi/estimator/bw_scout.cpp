#include "kovi/estimator/bw_scout.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "kovi/estimator/estimator_trace.h"
#include "kovi/estimator/units.h"

namespace bwe {
namespace {

using koviv2::kNsPerMs;
using koviv2::kNsPerSecond;
using koviv2::nsToMs;
using koviv2::since;
using lumo::SaturateCast;

constexpr double kBitsPerByte = lumo::kBitsPerByte;
constexpr double kUncappedKbps = 1e9;
constexpr size_t kRateWindowBuckets = 50;

/// A kilobit for each packet makes a rate in kbit/s read as packets a second.
constexpr double kBytesPerKilobit = 125;

/// Keeps the rate of a queue without delay finite.
constexpr double kLeastDelayMs = 0.001;

// An excess is over-delay beyond this, and beyond the time that these bits take.
constexpr double kOverDelayMs = 20;
constexpr double kOverDelayBits = 5600;

// The least gain, for one packet and over a second.
constexpr double kLeastGain = 0.0005;
constexpr double kLeastGainPerSecond = 0.1;

/// Turns a miss of the expected delay, weighted by the bits queued, into confidence.
constexpr double kConfidencePerBitMs = 0.000005;

// Increases. A long virtual queue gives up a part of the delay that did not come.
constexpr double kLongQueuePackets = 3;
constexpr double kQueueShrinkDivisor = 3;
constexpr double kSevereDelayGain = 0.5;

// Reductions. A streak of large excesses adds to the gain.
constexpr double kShortestQueuePackets = 0.25;
constexpr double kLargeExcessUnits = 4;
constexpr double kStreakToDoubleGain = 25;
constexpr double kShortfallRatio = 0.9;
constexpr int64_t kDrainWindowNs = 500 * kNsPerMs;

constexpr double kExcessGoneShare = 0.25;
constexpr int64_t kFadeAfterNs = 5 * kNsPerSecond;

/// From 0 toward 1, as the evidence grows.
double confidence(double bitMs) { return 1 - 1 / (bitMs * kConfidencePerBitMs + 1); }

double toDelayMs(int64_t ns) { return nsToMs(std::max<int64_t>(ns, 0)); }

}  // namespace

BwScout::BwScout(const EstimatorConfig& config)
    : m_config(config),
      m_capKbps(kUncappedKbps),
      m_cap(config),
      m_offsets(config),
      m_sendWindow(kRateWindowBuckets),
      m_receiveWindow(kRateWindowBuckets) {
  setEstimate(config.startRateKbps);
}

void BwScout::onPacketFeedback(uint32_t bytes, uint64_t sendNs, uint64_t receiveNs,
                               int64_t lastOneWayNs) {
  if (!m_started) {
    m_started = true;
    m_lastSendNs = sendNs;
    m_lastReceiveNs = receiveNs;
  }
  const bool isReordered = since(m_lastReceiveNs, receiveNs) < 0;
  if (isReordered) m_frozenDelays = getDelays();
  const auto estimateKbps = SaturateCast<uint32_t>(m_estimateKbps);
  record(bytes, sendNs, receiveNs, estimateKbps);
  if (isReordered) return;

  const Observation packet = observe(bytes, sendNs, lastOneWayNs, estimateKbps);
  const bool congested = trackCongestion(packet, bytes);
  const bool isEarly = packet.queueDelayMs < packet.expectedMs;
  if (isEarly) {
    updateEstimate(packet);
  } else {
    reduceEstimate(packet, congested);
  }

  m_last = {isEarly, packet.queueDelayMs, m_virtualQueueBits, m_estimateKbps};
  m_frozenDelays.reset();
  settleFlags(packet.excessMs);
  m_estimateKbps = std::clamp(m_estimateKbps, m_config.minEstimateKbps, m_config.maxEstimateKbps);
}

/// A reordered packet counts toward the rates as if it had come with the one before it.
inline void BwScout::record(uint32_t bytes, uint64_t sendNs, uint64_t receiveNs,
                            uint32_t estimateKbps) {
  m_lastReceiveNs = koviv2::later(m_lastReceiveNs, receiveNs);
  m_receiveWindow.add(m_lastReceiveNs, bytes);
  m_packetRate.accumulate(m_lastReceiveNs, kBytesPerKilobit);
  m_offsets.onPacket(sendNs, receiveNs, SaturateCast<uint16_t>(bytes), estimateKbps);
}

/// Runs the virtual queue up to this packet, and compares it with the real one. `estimateKbps` is
/// the estimate truncated, as the offset tracker had it.
inline BwScout::Observation BwScout::observe(uint32_t bytes, uint64_t sendNs, int64_t lastOneWayNs,
                                             uint32_t estimateKbps) {
  const double sendGapMs = toDelayMs(since(m_lastSendNs, sendNs));
  m_lastSendNs = koviv2::later(m_lastSendNs, sendNs);
  const int64_t baseNs = m_offsets.getOffset(estimateKbps);
  const int64_t delayNs = queueDelayNs(baseNs);

  const double bits = bytes * kBitsPerByte;
  const bool metNoQueue = static_cast<double>(delayNs) * m_estimateKbps <= bits * kNsPerMs;
  const double aheadBits = metNoQueue ? 0 : m_virtualQueueBits - sendGapMs * m_estimateKbps;
  m_virtualQueueBits = bits + std::max(aheadBits, 0.0);

  const double delayMs = toDelayMs(delayNs);
  const double expectedMs = m_virtualQueueBits / m_estimateKbps;
  const auto newestDelayNs = static_cast<double>(lumo::WrappingDiff(lastOneWayNs, baseNs));
  return {.bits = bits,
          .sendNs = sendNs,
          .queueDelayMs = delayMs,
          .expectedMs = expectedMs,
          .excessMs = delayMs - expectedMs,
          .queueRateKbps = m_virtualQueueBits / (delayMs + kLeastDelayMs),
          .newestIsSevere = newestDelayNs > m_config.severeDelayMs * kNsPerMs};
}

inline int64_t BwScout::offsetNs(double estimateKbps) const {
  return m_offsets.getOffset(SaturateCast<uint32_t>(estimateKbps));
}

inline int64_t BwScout::queueDelayNs(int64_t offsetNs) const {
  return lumo::WrappingDiff(since(m_lastSendNs, m_lastReceiveNs), offsetNs);
}

/// Measures the rate for as long as the delay is too high, and answers whether that is congestion.
inline bool BwScout::trackCongestion(const Observation& packet, uint32_t bytes) {
  const bool isOverDelay =
      packet.queueDelayMs > m_config.queueDelayLimitMs ||
      (packet.excessMs > kOverDelayMs && packet.excessMs > kOverDelayBits / m_estimateKbps);
  if (!isOverDelay) {
    m_congestion.clear();
    return false;
  }

  const bool hasDoubled = packet.excessMs - m_startExcessMs > m_startExcessMs;
  if (m_congestion.empty() || hasDoubled) {
    m_congestion.clear();
    m_startExcessMs = packet.excessMs;
  }
  m_congestion.accumulate(m_lastReceiveNs, bytes);
  return m_congestion.spanNs() >= m_config.minCongestionSpanNs ||
         packet.queueDelayMs >= m_config.severeDelayMs;
}

/// For a packet that came sooner than expected.
inline void BwScout::updateEstimate(const Observation& packet) {
  if (packet.newestIsSevere) {
    return apply(
        {static_cast<double>(m_receiveWindow.getLastRate(kNsPerSecond)), kSevereDelayGain});
  }
  m_largeExcessCount = 0;
  m_delayExcessFlag = false;
  updateQueueFlag(packet.queueDelayMs);

  const double earlyMs = -packet.excessMs;
  const double gain =
      std::max(leastGain(), confidence(m_virtualQueueBits * earlyMs) * m_config.maxGain);
  const double longQueueBits = m_config.packetSizeBytes * kBitsPerByte * kLongQueuePackets;
  if (m_virtualQueueBits > longQueueBits && packet.expectedMs > m_config.expectedDelayFloorMs) {
    const double surplusBits = earlyMs * packet.queueRateKbps / kQueueShrinkDivisor;
    m_virtualQueueBits = std::max(packet.bits, m_virtualQueueBits - surplusBits);
  }
  m_capKbps = m_cap.updateGain(m_lastSendNs, m_estimateKbps, m_sendWindow, m_receiveWindow);
  apply({std::min(m_estimateKbps + m_config.maxIncreaseKbps, packet.queueRateKbps), gain});
}

/// For a packet that came no sooner than expected.
inline void BwScout::reduceEstimate(const Observation& packet, bool congested) {
  const bool isLargeExcess = packet.excessMs > kLargeExcessUnits * m_config.excessUnitMs;
  m_largeExcessCount = isLargeExcess ? lumo::SaturatingAdd(m_largeExcessCount, 1) : 0;
  const double shortestQueueBits = m_config.packetSizeBytes * kBitsPerByte * kShortestQueuePackets;
  if (m_virtualQueueBits < shortestQueueBits && packet.excessMs < m_config.excessLimitMs) return;

  const double evidence = packet.excessMs * m_config.excessWeight * m_virtualQueueBits;
  const double gain =
      std::max(leastGain(), confidence(evidence) * m_config.delayGain) * streakFactor();
  Move move{packet.queueRateKbps, std::min(gain, m_config.maxGain)};
  if (congested) {
    reactToCongestion(packet, move);
  } else if (packet.newestIsSevere) {
    // The least estimate counts here in whole kbit/s.
    const double leastKbps = SaturateCast<uint32_t>(m_config.minEstimateKbps);
    move = {std::max(leastKbps, getReceiveRate(m_lastReceiveNs)), m_config.maxGain};
    updateHysteresis(packet);
  }
  apply(move);
}

/// Aims the move at the rate that the path sustains, unless the queue is already draining.
void BwScout::reactToCongestion(const Observation& packet, Move& move) {
  const std::optional<double> youngKbps = m_cap.youngRate(packet.sendNs);
  const double arrivingKbps = m_congestion.rate(m_lastReceiveNs);
  const bool isModerate = packet.queueDelayMs <= m_config.severeDelayMs;
  const bool callsForReduction = youngKbps || arrivingKbps <= kShortfallRatio * m_estimateKbps ||
                                 packet.excessMs >= m_config.excessLimitMs ||
                                 (isModerate && m_congestion.spanNs() <= m_config.congestionSpanNs);
  if (!callsForReduction) return updateHysteresis(packet);

  const double sustainedKbps =
      std::min(std::max(arrivingKbps, m_config.minEstimateKbps), m_estimateKbps);
  const double periodMs = nsToMs(m_congestion.spanNs());
  ESTIMATOR_TRACE(
      Detail, "bwscout " << m_estimateKbps << "kbps susrate:" << sustainedKbps
                         << "kbps delay:" << packet.queueDelayMs << "ms excess:" << packet.excessMs
                         << "ms startexc:" << m_startExcessMs << " period:" << periodMs);
  if (isDraining(youngKbps.value_or(m_estimateKbps), packet.excessMs)) return;

  move = {sustainedKbps, m_config.congestionGain};
  if (periodMs > m_config.accumulatorSpanMs / 2) m_cap.addRateSample(packet.sendNs, sustainedKbps);
  const bool isEnough = youngKbps ? packet.excessMs <= m_config.excessStopMs : isModerate;
  if (!isEnough) updateHysteresis(packet);
}

/// Whether we send so far below the reference rate that the excess will soon be gone.
bool BwScout::isDraining(double referenceKbps, double excessMs) const {
  const double headroomKbps = referenceKbps - m_sendWindow.getLastRate(kDrainWindowNs);
  return headroomKbps > 0 && referenceKbps * excessMs / headroomKbps < m_config.drainRatioLimit;
}

inline double BwScout::leastGain() const {
  const double packetsPerSecond = std::max(m_packetRate.rate(m_lastReceiveNs), 1.0);
  return std::min(kLeastGainPerSecond / packetsPerSecond, kLeastGain);
}

/// Without a streak the factor is 1, and costs no division.
inline double BwScout::streakFactor() const {
  return m_largeExcessCount == 0 ? 1 : 1 + m_largeExcessCount / kStreakToDoubleGain;
}

void BwScout::apply(const Move& move) {
  m_estimateKbps += (move.targetKbps - m_estimateKbps) * move.gain;
}

/// Under congestion that a lower estimate alone will not clear, the flags set more readily.
void BwScout::updateHysteresis(const Observation& packet) {
  m_cap.resetGain();
  updateQueueFlag(2 * packet.queueDelayMs);
  m_delayExcessFlag = m_delayExcessFlag ? !isExcessGone(packet.excessMs)
                                        : packet.excessMs > m_config.queueDelayLimitMs;
}

void BwScout::updateQueueFlag(double delayMs) {
  m_queueFlag = m_queueFlag ? delayMs >= m_config.queueDelayLimitMs / 2
                            : delayMs > m_config.severeDelayMs / 2;
}

inline void BwScout::settleFlags(double excessMs) {
  const bool isLongCongestion =
      static_cast<double>(m_congestion.spanNs()) > m_config.accumulatorSpanMs * kNsPerMs;
  if (m_queueFlag || isLongCongestion) {
    updateQueueFlag(getQueueDelay());
  } else if (isExcessGone(excessMs)) {
    m_delayExcessFlag = false;
  }
}

bool BwScout::isExcessGone(double excessMs) const {
  return excessMs < m_config.excessLimitMs * kExcessGoneShare;
}

double BwScout::backoff() const {
  return m_delayExcessFlag || m_queueFlag ? m_config.backoffFactor : 0;
}

/// How long nothing has arrived, once it counts as a silence that fades the estimate.
std::optional<int64_t> BwScout::silenceNs(uint64_t nowNs) const {
  const int64_t silenceNs = since(m_lastReceiveNs, nowNs);
  if (!m_started || silenceNs <= kFadeAfterNs) return std::nullopt;
  return silenceNs;
}

/// The share of the estimate that is left after a silence.
double BwScout::fading(uint64_t nowNs) const {
  const std::optional<int64_t> silence = silenceNs(nowNs);
  return silence ? kNsPerSecond / static_cast<double>(*silence) : 1;
}

void BwScout::onBytesSent(uint32_t bytes) { m_virtualQueueBits += bytes * kBitsPerByte; }

/// After a silence the estimate is scaled down by the silence itself, and the back-off is ignored.
double BwScout::getEstimate(uint64_t nowNs) const {
  const double estimateKbps = std::min(m_estimateKbps, m_capKbps);
  const std::optional<int64_t> silence = silenceNs(nowNs);
  if (!silence) return (1 - backoff()) * estimateKbps;
  return estimateKbps * kNsPerSecond / static_cast<double>(*silence);
}

Estimates BwScout::getEstimates(uint64_t nowNs) const {
  const double kept = 1 - backoff();
  const double estimateKbps = std::clamp(fading(nowNs) * std::min(m_estimateKbps, m_capKbps) * kept,
                                         m_config.minEstimateKbps, m_config.maxEstimateKbps);
  const double stableKbps = std::min(estimateKbps, m_cap.lastRate().value_or(estimateKbps));
  return {SaturateCast<uint32_t>(estimateKbps), SaturateCast<uint32_t>(stableKbps)};
}

/// The base delay depends on the estimate, through the transmission time, so an early packet is
/// measured again with the estimate that it has raised.
BwScout::Delays BwScout::getDelays() const {
  if (m_frozenDelays) return *m_frozenDelays;
  const int64_t baseNs = offsetNs(m_last.estimateKbps);
  const double queueMs = m_last.wasEarly ? toDelayMs(queueDelayNs(baseNs)) : m_last.queueDelayMs;
  return {.queueMs = queueMs,
          .excessMs = queueMs - m_last.virtualQueueBits / m_last.estimateKbps,
          .offsetMs = nsToMs(lumo::WrappingDiff(baseNs, m_offsets.initialOffsetNs()))};
}

double BwScout::getReceiveRate(uint64_t nowNs) const {
  return m_receiveWindow.getRate(nowNs, kNsPerSecond);
}

uint32_t BwScout::getPendingBytes() const {
  return SaturateCast<uint32_t>(m_virtualQueueBits / kBitsPerByte);
}

uint32_t BwScout::setEstimate(uint32_t kbps) {
  kbps = std::max(kbps, SaturateCast<uint32_t>(m_config.minEstimateKbps));
  m_estimateKbps = kbps;
  return kbps;
}

}  // namespace bwe
