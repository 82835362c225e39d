/*
 * Answers NACKs from a history of sent media, paid for by credit that grows with the share's
 * retransmission rate. Each tick first drops what is too old, then resends in order of sequence,
 * and pads only when no request is left waiting. The caller has yet to number the packets and set
 * their send times.
 */
#include "simulated_call/retransmitter.h"

namespace sim {
namespace {

/// Loss comes in bursts, so a little of a quiet time's share is saved up.
constexpr uint32_t kMaxSavedBytes = 8 * kMaxPacketBytes;

}  // namespace

void CRetransmitter::Request(uint32_t sequence) {
  if (m_history.empty()) return;
  // Unsigned, so one comparison checks both ends: with 100 to 104 in the history, 104 gives 4 and
  // passes, 105 gives 5, and 99 wraps to a huge number.
  if (sequence - m_history.front().sequence < m_history.size()) m_requested.insert(sequence);
}

void CRetransmitter::Tick(uint64_t nowUs, const Share& share, std::vector<Packet>& out) {
  m_credit.Earn(share.rtxBps);
  m_credit.LimitTo(kMaxSavedBytes);
  ForgetOlderThan(share.rtxDeadlineMs * kUsPerMs, nowUs);
  Resend(out);
  if (share.isProbing && m_requested.empty() && m_credit.Spend(kMaxPacketBytes)) {
    out.push_back({.kind = PacketKind::Padding, .bytes = kMaxPacketBytes});
  }
}

void CRetransmitter::ForgetOlderThan(uint64_t ageUs, uint64_t nowUs) {
  while (!m_history.empty() && nowUs - m_history.front().sentUs > ageUs) {
    // Goes with the packet, since Resend uses each request as an index into the history.
    m_requested.erase(m_history.front().sequence);
    m_history.pop_front();
  }
}

void CRetransmitter::Resend(std::vector<Packet>& out) {
  while (!m_requested.empty()) {
    const Packet& media = m_history[*m_requested.begin() - m_history.front().sequence];
    // The request stays, and is tried again when more credit has been earned.
    if (!m_credit.Spend(media.bytes)) return;
    out.push_back(
        {.kind = PacketKind::Retransmission, .bytes = media.bytes, .repairs = {media.sequence, 1}});
    m_requested.erase(m_requested.begin());
  }
}

}  // namespace sim
