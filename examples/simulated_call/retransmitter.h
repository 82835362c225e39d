#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "simulated_call/credit.h"
#include "simulated_call/packet.h"
#include "simulated_call/share.h"

namespace sim {

/// Sends media again when the receiver asks for it, as far as the share allows, and pads while the
/// controller probes.
class CRetransmitter {
 public:
  void Remember(const Packet& media) { m_history.push_back(media); }
  void Request(uint32_t sequence);

  /// Call it once a millisecond. Appends what is to be sent to `out`.
  void Tick(uint64_t nowUs, const Share& share, std::vector<Packet>& out);

 private:
  void ForgetOlderThan(uint64_t ageUs, uint64_t nowUs);
  void Resend(std::vector<Packet>& out);

  CCredit m_credit;
  std::deque<Packet> m_history;    ///< In sequence, without a gap.
  std::set<uint32_t> m_requested;  ///< Always in the history.
};

}  // namespace sim
