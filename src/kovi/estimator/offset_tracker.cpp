#include "kovi/estimator/offset_tracker.h"

#include "foundations/arithmetic.h"
#include "kovi/estimator/units.h"

namespace bwe {
namespace {

using koviv2::since;

/// With each packet, the running slot's record loses this part of its bytes, and so of the credit
/// for its transmission time.
constexpr uint32_t kSizeDecayDivisor = 250;

}  // namespace

OffsetTracker::OffsetTracker(const EstimatorConfig& config)
    : m_minTransmitRateKbps(config.minTransmitRateKbps),
      m_slotNs(config.offsetSlotNs),
      m_marginNs(config.offsetMarginNs + config.clockSkewMarginNs),
      m_extrema(config) {}

void OffsetTracker::onPacket(uint64_t sendNs, uint64_t receiveNs, uint16_t size,
                             uint32_t rateKbps) {
  const int64_t oneWayNs = since(sendNs, receiveNs);
  if (!m_started) m_initialOffsetNs = oneWayNs;
  const OffsetRecord packet{size, sendNs, lumo::WrappingDiff(oneWayNs, m_initialOffsetNs),
                            rateKbps};

  if (!m_started) {
    m_started = true;
    m_previous = m_current = packet;
  } else if (since(m_previous.sendNs, sendNs) > m_slotNs) {
    m_previous = m_current;
    m_current = packet;
  } else {
    m_current.bytes -= m_current.bytes / kSizeDecayDivisor;
  }

  if (improvesOnCurrent(packet)) m_current = packet;
  if (m_extrema.update(packet.delayNs)) followLevelShift(packet);
}

/// The newcomer gets only half the credit for its transmission time.
bool OffsetTracker::improvesOnCurrent(const OffsetRecord& packet) const {
  if (packet.delayNs == m_current.delayNs && packet.bytes > m_current.bytes) return true;
  const int64_t rateKbps = packet.rateKbps;
  return packet.baseDelayNs(2 * rateKbps) < m_current.baseDelayNs(rateKbps);
}

void OffsetTracker::followLevelShift(const OffsetRecord& packet) {
  const int64_t levelNs = m_extrema.statistics();
  if (levelNs == 0) return;
  ++m_shiftCount;
  m_previous.delayNs = lumo::WrappingAdd(m_previous.delayNs, levelNs);
  m_current = packet;
}

}  // namespace bwe
