#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <lumo/freshapi_controller.h>

#include "simulated_call/packet.h"

namespace sim {

/// Knows which media packets of one service are missing: the FEC decoder, and the source of NACKs.
/// It relies on a link that keeps packets in order.
class CLossRecovery {
 public:
  /// Takes a packet of any kind, and answers the media packets that it brings back.
  std::vector<uint32_t> OnPacket(const Packet& packet, uint64_t nowUs);

  /// The packets to ask for now.
  std::vector<uint32_t> TakeRequests(uint64_t nowUs);

  /// Since the last time.
  lumo::FecFeedbackStats TakeFecStats();

 private:
  struct Missing {
    uint64_t giveUpUs;
    uint64_t nextRequestUs;
  };

  struct Counts {
    uint32_t media = 0;
    uint32_t mediaLost = 0;
    uint32_t longestBurst = 0;
    uint32_t decoded = 0;
    uint32_t fec = 0;
    uint32_t fecLost = 0;
  };

  void MarkMissingBefore(uint32_t sequence, uint64_t nowUs);
  std::vector<uint32_t> Decode(const Packet& fec, uint64_t nowUs);
  std::vector<uint32_t> Recover(const MediaRange& range, uint32_t repairPackets);

  uint32_t m_nextMedia = 0;
  uint32_t m_nextFec = 0;
  std::map<uint32_t, Missing> m_missing;
  uint32_t m_blockFirst = 0;
  uint32_t m_blockRepairPackets = 0;
  Counts m_counts;
};

}  // namespace sim
