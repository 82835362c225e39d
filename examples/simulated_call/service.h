#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulated_call/credit.h"
#include "simulated_call/fec_encoder.h"
#include "simulated_call/packet.h"
#include "simulated_call/retransmitter.h"
#include "simulated_call/scenario.h"
#include "simulated_call/share.h"

namespace sim {

/// One stream of audio or video: an encoder whose frames fill its share, and their protection. It
/// sends at its minimum until it is given a share.
class CService {
 public:
  CService(const ServiceSpec& setup, size_t index);

  const ServiceSpec& Setup() const { return m_spec; }

  /// The media rate is held to what the encoder can do.
  void SetShare(const Share& share);
  void OnNack(uint32_t sequence) { m_retransmitter.Request(sequence); }

  // Call one of these two once a millisecond.

  /// The packets to send now.
  std::vector<Packet> Tick(uint64_t nowUs);

  /// For a transport that takes nothing. True when that has cost a frame.
  bool TickBlocked();

 private:
  /// The bytes of the frame that is due; 0 for none.
  uint32_t EncodeFrame();
  void Packetise(uint32_t frameBytes, uint64_t nowUs, std::vector<Packet>& out);
  void Stamp(Packet& packet, uint64_t nowUs);

  const ServiceSpec m_spec;
  const size_t m_index;
  Share m_share;
  CCredit m_mediaCredit;
  uint32_t m_msSinceFrame = 0;
  std::array<uint32_t, kPacketKinds> m_nextSequence{};
  CFecEncoder m_fecEncoder;
  CRetransmitter m_retransmitter;
};

}  // namespace sim
