#pragma once

#include <cstdint>
#include <vector>

#include "simulated_call/credit.h"
#include "simulated_call/packet.h"
#include "simulated_call/share.h"

namespace sim {

/// Follows each block of media with as many repair packets as the share pays for. As with a
/// Reed-Solomon code, any N of them make up for any N lost packets of the block.
class CFecEncoder {
 public:
  /// Takes each media packet, and may append repair packets to `out`.
  void Protect(const Packet& media, const Share& share, std::vector<Packet>& out);

  /// Call it once a millisecond.
  void Tick(uint64_t nowUs, const Share& share, std::vector<Packet>& out);

 private:
  void CloseBlock(std::vector<Packet>& out);

  CCredit m_credit;
  MediaRange m_block;
  uint64_t m_blockStartUs = 0;
  uint32_t m_longestBytes = 0;
};

}  // namespace sim
