/*
 * Keeps the media numbers that have not arrived in m_missing, until a retransmission or enough FEC
 * packets make up for them or their time runs out. OnPacket returns the numbers just recovered,
 * TakeRequests those to ask for now, and TakeFecStats the counts since its last call. Media and
 * FEC are numbered separately, and each series must arrive in order, because a gap is found by
 * subtraction.
 */
#include "simulated_call/loss_recovery.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "simulated_call/units.h"

namespace sim {
namespace {

constexpr uint64_t kRequestIntervalUs = 150 * kUsPerMs;
constexpr uint64_t kGiveUpAfterUs = 500 * kUsPerMs;

uint8_t FractionOf255(uint32_t part, uint32_t whole) {
  // Rounds down: 1 of 3 gives 85. The product is taken in 64 bits so that a large count cannot
  // overflow.
  return whole == 0 ? 0 : static_cast<uint8_t>(uint64_t{part} * UINT8_MAX / whole);
}

}  // namespace

std::vector<uint32_t> CLossRecovery::OnPacket(const Packet& packet, uint64_t nowUs) {
  if (packet.kind == PacketKind::Fec) return Decode(packet, nowUs);
  // When the number was recovered or given up before, the range is empty and nothing is returned.
  if (packet.kind == PacketKind::Retransmission) return Recover(packet.repairs, 1);
  if (packet.kind == PacketKind::Media) {
    MarkMissingBefore(packet.sequence, nowUs);
    ++m_nextMedia;
    ++m_counts.media;
  }
  return {};
}

std::vector<uint32_t> CLossRecovery::TakeRequests(uint64_t nowUs) {
  // Numbers are added in rising order with the same time to live, so the earliest deadlines are in
  // front and the loop can stop at the first one still open.
  while (!m_missing.empty() && m_missing.begin()->second.giveUpUs <= nowUs) {
    m_missing.erase(m_missing.begin());
  }
  std::vector<uint32_t> requests;
  for (auto& [sequence, missing] : m_missing) {
    if (missing.nextRequestUs > nowUs) continue;
    // The first request is due as soon as the loss is noticed. With a call each millisecond, the
    // requests go out after 0, 150, 300 and 450 ms, and at 500 the number is dropped.
    missing.nextRequestUs = nowUs + kRequestIntervalUs;
    requests.push_back(sequence);
  }
  return requests;
}

lumo::FecFeedbackStats CLossRecovery::TakeFecStats() {
  const Counts counts = std::exchange(m_counts, {});
  // A loss counted before the previous call may be decoded after it, so decoded can exceed
  // mediaLost; the minimum keeps the difference from wrapping.
  const uint32_t stillLost = counts.mediaLost - std::min(counts.decoded, counts.mediaLost);
  return {.rtpPkt = counts.media,
          .lossBeforeRec = FractionOf255(counts.mediaLost, counts.media),
          .lossAfterRec = FractionOf255(stillLost, counts.media),
          .maxBurst = static_cast<uint8_t>(std::min<uint32_t>(counts.longestBurst, UINT8_MAX)),
          .fecPkt = counts.fec,
          .fecLoss = FractionOf255(counts.fecLost, counts.fec)};
}

void CLossRecovery::MarkMissingBefore(uint32_t sequence, uint64_t nowUs) {
  // The sequence must not be below m_nextMedia. If 7 is expected and 10 comes, the burst is 3, and
  // 7, 8 and 9 become missing.
  const uint32_t burst = sequence - m_nextMedia;
  m_counts.media += burst;
  m_counts.mediaLost += burst;
  m_counts.longestBurst = std::max(m_counts.longestBurst, burst);
  while (m_nextMedia != sequence) m_missing[m_nextMedia++] = {nowUs + kGiveUpAfterUs, nowUs};
}

/// A block's repair packets come right behind it, so only one block is ever being decoded.
std::vector<uint32_t> CLossRecovery::Decode(const Packet& fec, uint64_t nowUs) {
  // If 4 is expected and 6 comes, 2 are lost, 3 are counted and 7 is expected next.
  const uint32_t lost = fec.sequence - std::exchange(m_nextFec, fec.sequence + 1);
  m_counts.fec += lost + 1;
  m_counts.fecLost += lost;

  const MediaRange& block = fec.repairs;
  // Losses at the end of the block show up only here, as no later media packet has revealed them
  // yet.
  MarkMissingBefore(block.first + block.count, nowUs);
  if (std::exchange(m_blockFirst, block.first) != block.first) m_blockRepairPackets = 0;
  std::vector<uint32_t> decoded = Recover(block, ++m_blockRepairPackets);
  m_counts.decoded += static_cast<uint32_t>(decoded.size());
  return decoded;
}

/// All that is missing of the range, or nothing.
std::vector<uint32_t> CLossRecovery::Recover(const MediaRange& range, uint32_t repairPackets) {
  const auto first = m_missing.lower_bound(range.first);
  const auto last = m_missing.lower_bound(range.first + range.count);
  // With three missing, the first two repair packets give nothing and the third gives all three. A
  // fourth finds the range empty.
  if (std::cmp_greater(std::distance(first, last), repairPackets)) return {};

  std::vector<uint32_t> recovered;
  for (auto missing = first; missing != last; ++missing) recovered.push_back(missing->first);
  m_missing.erase(first, last);
  return recovered;
}

}  // namespace sim
