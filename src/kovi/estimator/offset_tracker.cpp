#include "kovi/estimator/offset_tracker.h"

#include "foundations/arithmetic.h"
#include "kovi/estimator/units.h"

namespace bwe {

OffsetTracker::OffsetTracker(const EstimatorConfig& config)
    : m_minTransmitRateKbps(config.minTransmitRateKbps),
      m_slotNs(config.offsetSlotNs),
      m_marginNs(config.offsetMarginNs + config.clockSkewMarginNs),
      m_extrema(config) {}

void OffsetTracker::followLevelShift(const OffsetRecord& packet) {
  const int64_t levelNs = m_extrema.statistics();
  if (levelNs == 0) return;
  ++m_shiftCount;
  m_previous.delayNs = lumo::WrappingAdd(m_previous.delayNs, levelNs);
  m_current = packet;
  m_currentBase = {};
}

}  // namespace bwe
