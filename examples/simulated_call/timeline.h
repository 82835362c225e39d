#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulated_call/packet.h"
#include "simulated_call/tally.h"

namespace sim {

/// The record of a call, second by second. It sees what neither end could know.
class CTimeline {
 public:
  explicit CTimeline(size_t services) : m_services(services) {}

  void BeginSecond(uint32_t capacityKbps);

  /// Call it once a millisecond.
  void OnEstimate(uint32_t bps) { m_seconds.back().estimateMillibits += bps; }
  void OnSent(const Packet& packet, uint64_t queueUs);
  void OnLost(const Packet& packet);
  void OnArrived(const Packet& packet) { m_seconds.back().arrivedBytes += packet.bytes; }
  void OnRepaired() { ++m_seconds.back().repairedMediaPackets; }

  uint32_t Seconds() const { return static_cast<uint32_t>(m_seconds.size()); }

  /// From the start of one second to that of another, or to the end of the call.
  Tally Between(uint32_t fromSec, uint32_t toSec) const;
  Tally Whole() const { return Between(0, Seconds()); }

 private:
  size_t m_services;
  std::vector<Tally> m_seconds;
};

}  // namespace sim
