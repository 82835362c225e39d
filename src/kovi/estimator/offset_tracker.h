#pragma once

#include <algorithm>
#include <cstdint>

#include "foundations/arithmetic.h"
#include "kovi/estimator/estimator_config.h"
#include "kovi/estimator/peak_valley_window.h"
#include "kovi/estimator/units.h"

namespace bwe {

/// A packet that may have met no queue.
struct OffsetRecord {
  uint32_t bytes = 0;
  uint64_t sendNs = 0;
  int64_t delayNs = 0;  ///< Its one-way delay, less that of the first packet.
  uint32_t rateKbps = 0;

  /// The delay without the transmission time, at no less than half the rate of its day.
  int64_t baseDelayNs(int64_t rateFloorKbps) const {
    const int64_t kbps = std::max<int64_t>(rateFloorKbps, rateKbps / 2);
    return lumo::WrappingDiff(delayNs, bytes * koviv2::kByteNsPerKbps / kbps);
  }
};

/// Follows the base one-way delay of the path, which includes the offset between the two clocks:
/// the least delay of recent packets, without the time that it took to transmit them.
class OffsetTracker {
 public:
  explicit OffsetTracker(const EstimatorConfig& config);

  /// `rateKbps` is the current estimate, and not 0. It runs for every packet, so it is inline.
  void onPacket(uint64_t sendNs, uint64_t receiveNs, uint16_t size, uint32_t rateKbps) {
    const int64_t oneWayNs = koviv2::since(sendNs, receiveNs);
    if (!m_started) m_initialOffsetNs = oneWayNs;
    const OffsetRecord packet{size, sendNs, lumo::WrappingDiff(oneWayNs, m_initialOffsetNs),
                              rateKbps};

    if (!m_started) {
      m_started = true;
      m_previous = m_current = packet;
    } else if (koviv2::since(m_previous.sendNs, sendNs) > m_slotNs) {
      m_previous = m_current;
      m_current = packet;
    } else {
      m_current.bytes -= m_current.bytes / kSizeDecayDivisor;
    }

    m_currentBase = {};
    if (improvesOnCurrent(packet)) m_current = packet;
    if (m_extrema.update(packet.delayNs)) followLevelShift(packet);
  }

  /// The base delay in ns, for a path of at least this rate.
  int64_t getOffset(uint32_t rateFloorKbps) const {
    const uint32_t floorKbps = std::max(m_minTransmitRateKbps, rateFloorKbps);
    int64_t baseNs = m_previous.baseDelayNs(floorKbps);
    if (m_current.bytes != 0) baseNs = std::min(baseNs, currentBaseDelayNs(floorKbps));
    return lumo::WrappingDiff(lumo::WrappingAdd(baseNs, m_initialOffsetNs),
                              static_cast<int64_t>(m_marginNs));
  }

  /// The one-way delay of the first packet.
  int64_t initialOffsetNs() const { return m_initialOffsetNs; }

  uint32_t shiftCount() const { return m_shiftCount; }

 private:
  /// With each packet, the running slot's record loses this part of its bytes, and so of the credit
  /// for its transmission time.
  static constexpr uint32_t kSizeDecayDivisor = 250;

  /// The base delay of the current record at the rate that last weighed it, which is mostly the
  /// rate that `getOffset` asks for next. It saves a division.
  struct WeighedBase {
    int64_t rateKbps = -1;
    int64_t baseNs = 0;
  };

  int64_t currentBaseDelayNs(int64_t rateFloorKbps) const {
    return m_currentBase.rateKbps == rateFloorKbps ? m_currentBase.baseNs
                                                   : m_current.baseDelayNs(rateFloorKbps);
  }

  /// The newcomer gets only half the credit for its transmission time. A record that does not
  /// improve stays, and its weighed base delay with it.
  bool improvesOnCurrent(const OffsetRecord& packet) {
    if (packet.delayNs == m_current.delayNs && packet.bytes > m_current.bytes) return true;
    const int64_t rateKbps = packet.rateKbps;
    const int64_t currentNs = m_current.baseDelayNs(rateKbps);
    if (packet.baseDelayNs(2 * rateKbps) < currentNs) return true;
    m_currentBase = {rateKbps, currentNs};
    return false;
  }

  void followLevelShift(const OffsetRecord& packet);

  uint32_t m_minTransmitRateKbps;
  int64_t m_slotNs;
  uint64_t m_marginNs;

  bool m_started = false;
  int64_t m_initialOffsetNs = 0;

  // The best packets of the last slot and of the running one.
  OffsetRecord m_previous;
  OffsetRecord m_current;
  WeighedBase m_currentBase;  ///< Forgotten whenever the current record changes.

  PeakValleyWindow m_extrema;
  uint32_t m_shiftCount = 0;
};

}  // namespace bwe
