/*
 * Protect gathers media packets into a block while Tick earns credit at the FEC rate. A block
 * closes when it is full or old enough, and the credit then buys repair packets as long as its
 * longest media packet.
 */
#include "simulated_call/fec_encoder.h"

#include <algorithm>

namespace sim {

void CFecEncoder::Protect(const Packet& media, const Share& share, std::vector<Packet>& out) {
  if (m_block.count++ == 0) {
    m_block.first = media.sequence;
    m_blockStartUs = media.sentUs;
  }
  m_longestBytes = std::max(m_longestBytes, media.bytes);
  if (m_block.count >= share.fecBlockPackets) CloseBlock(out);
}

void CFecEncoder::Tick(uint64_t nowUs, const Share& share, std::vector<Packet>& out) {
  m_credit.Earn(share.fecBps);
  if (m_block.count > 0 && nowUs - m_blockStartUs >= share.fecBlockMs * kUsPerMs) CloseBlock(out);
}

void CFecEncoder::CloseBlock(std::vector<Packet>& out) {
  // What is left stays for the next block: 2,500 bytes of credit buy two packets of 1,200 and
  // leave 100.
  while (m_credit.Spend(m_longestBytes)) {
    out.push_back({.kind = PacketKind::Fec, .bytes = m_longestBytes, .repairs = m_block});
  }
  m_block = {};
  m_longestBytes = 0;
}

}  // namespace sim
