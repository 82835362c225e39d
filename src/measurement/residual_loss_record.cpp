/*
 * Keeps a window of consecutive sequence numbers in a ring and derives from it how packets arrived
 * and which stayed lost. Record makes room, sets stragglers aside, and has Place find or create
 * the slot; numbers that were skipped become Missing records, which UpdateRecord can still turn
 * into Arrived. GetStat counts the records whose time for recovery is over and prunes from the old
 * end. The running counters outlive both pruning and clearing.
 */
#include "measurement/residual_loss_record.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "foundations/arithmetic.h"
#include "measurement/sequence_distance.h"

namespace lumo {
namespace {

/// After a silence this long, a gap in the sequence is not taken for loss.
constexpr int32_t kGapLimitMs = 3000;

/// One gap may stretch the records to this many times their maximum, until the next arrival.
constexpr int32_t kStretch = 2;

constexpr int32_t kHalfSequenceTurn = 0x8000;
// Order is clear only within half a turn of the sequence, and a gap may double the records, so
// 32768 / 2 = 16384 is the most.
constexpr int32_t kMostRecords = kHalfSequenceTurn / kStretch;

// The type serves as an array index later, so a value outside this range must not get through.
bool IsKnown(PacketRecvType recvType) {
  return recvType >= PKT_RECV_NORMAL && recvType <= PKT_RECV_RTX_OVER_FEC;
}

}  // namespace

ArrivalCounters& ArrivalCounters::operator+=(const ArrivalCounters& other) {
  for (size_t type = 0; type < first.size(); ++type) {
    first[type] += other.first[type];
    duplicate[type] += other.duplicate[type];
  }
  tooLate += other.tooLate;
  totalRecorded += other.totalRecorded;
  return *this;
}

void ArrivalCounters::WriteTo(NetworkMetric& metric) const {
  metric.dupNormal = duplicate[PKT_RECV_NORMAL];
  metric.dupFec = duplicate[PKT_RECV_FEC];
  metric.dupRtx = duplicate[PKT_RECV_RTX];
  metric.dupFecOverRtx = duplicate[PKT_RECV_FEC_OVER_RTX];
  metric.dupRtxOverFec = duplicate[PKT_RECV_RTX_OVER_FEC];
  metric.tooLate = tooLate;
  metric.recvdNormal = first[PKT_RECV_NORMAL];
  metric.recovByFec = first[PKT_RECV_FEC];
  metric.recovByRtx = first[PKT_RECV_RTX];
  metric.recovByFecOverRtx = first[PKT_RECV_FEC_OVER_RTX];
  metric.recovByRtxOverFec = first[PKT_RECV_RTX_OVER_FEC];
  metric.totalRecorded = totalRecorded;
}

uint32_t ResidualLossStat::Samples() const {
  // The sum starts from the lost packets: 90 normal, 3 by FEC, 5 by retransmission and 2 lost make
  // 100 samples, of which 10 were lost before recovery.
  return std::accumulate(arrived.begin(), arrived.end(), residualLost);
}

// The ring size must be a power of two, since At masks the index: 1000 records need 2000 slots and
// get 2048. m_maxRecords is declared ahead of m_records, so it is ready for this.
CNetworkPacketLossRatioStatis::CNetworkPacketLossRatioStatis(uint32_t latenessLimitMs,
                                                             uint32_t maxRecords)
    : m_latenessLimitMs(SaturateCast<int32_t>(latenessLimitMs)),
      m_maxRecords(std::clamp(SaturateCast<int32_t>(maxRecords), 1, kMostRecords)),
      m_records(std::bit_ceil(static_cast<uint32_t>(kStretch * m_maxRecords))) {}

void CNetworkPacketLossRatioStatis::Record(uint16_t sequence, uint32_t nowMs,
                                           PacketRecvType recvType) {
  // Pruning before placing undoes an earlier stretch: with a maximum of 1000, 1800 records shrink
  // to 999.
  if (WrappingDiff(nowMs, m_lastTickMs) >= kGapLimitMs) Clear();
  while (m_recordCount >= m_maxRecords) PruneOldest();

  ++m_counters.totalRecorded;
  if (IsStraggler(sequence)) {
    ++m_counters.tooLate;
  } else {
    UpdateRecord(Place(sequence, nowMs), nowMs, recvType);
    m_lastTickMs = nowMs;
  }
}

// Old slots may keep their contents, because Place and MarkMissing overwrite a slot before it
// joins the window again.
void CNetworkPacketLossRatioStatis::Clear() { m_recordCount = m_prunedCount = 0; }

void CNetworkPacketLossRatioStatis::PruneOldest() {
  // Usually 1, but more when the records ran empty and restarted further on: after 10 was pruned
  // and 15 became the oldest, 5 numbers are passed, so 11 to 14 belong to the run too.
  const int32_t passed =
      m_prunedCount == 0 ? 1 : static_cast<uint16_t>(m_oldestSequence - m_lastPrunedSequence);
  m_prunedCount = std::min(m_prunedCount + passed, kHalfSequenceTurn);
  m_lastPrunedSequence = m_oldestSequence++;
  --m_recordCount;
}

// Making room for a packet among or just before the pruned ones would mark those as missing.
bool CNetworkPacketLossRatioStatis::IsStraggler(uint16_t sequence) const {
  if (m_prunedCount == 0 || SequenceDistance(m_oldestSequence, sequence) >= 0) return false;
  // With 500 pruned last, a run of 20 and a maximum of 100, number 401 is 99 behind and a
  // straggler, while 400 is left to Place, which starts over.
  const int32_t behind = SequenceDistance(sequence, m_lastPrunedSequence);
  return behind >= 0 && behind < std::max(m_prunedCount, m_maxRecords);
}

CNetworkPacketLossRatioStatis::Packet& CNetworkPacketLossRatioStatis::Place(uint16_t sequence,
                                                                            uint32_t nowMs) {
  int32_t index = SequenceDistance(m_oldestSequence, sequence);
  if (index >= 0 && index < m_recordCount) return At(index);

  // These limits keep the window within the ring: Record leaves fewer than m_maxRecords records,
  // and a packet from behind adds fewer than that again.
  if (index >= kStretch * m_maxRecords || index <= -m_maxRecords) Clear();
  if (m_recordCount == 0) {
    m_oldestSequence = sequence;
    m_recordCount = 1;
    index = 0;
  } else if (index < 0) {
    // Indexes count from the old m_oldestSequence, so marking comes before it moves. If 97 arrives
    // when 100 is the oldest, the index is -3, 98 and 99 become missing, and the count grows by 3.
    MarkMissing(index + 1, 0, nowMs);
    m_oldestSequence = sequence;
    m_recordCount -= index;
    index = 0;
  } else {
    MarkMissing(m_recordCount, index, nowMs);
    m_recordCount = index + 1;
  }
  return At(index) = {.firstSeenMs = nowMs};
}

void CNetworkPacketLossRatioStatis::MarkMissing(int32_t begin, int32_t end, uint32_t nowMs) {
  for (int32_t index = begin; index < end; ++index) {
    At(index) = {.firstSeenMs = nowMs, .state = State::Missing};
  }
}

void CNetworkPacketLossRatioStatis::UpdateRecord(Packet& packet, uint32_t nowMs,
                                                 PacketRecvType recvType) {
  // A late packet leaves its record untouched, so a missing one stays a residual loss.
  if (WrappingDiff(nowMs, packet.firstSeenMs) > m_latenessLimitMs) {
    ++m_counters.tooLate;
    return;
  }
  // A Missing record keeps the time at which the gap was noticed, as the limit for recovery runs
  // from there.
  if (packet.state == State::New) packet.firstSeenMs = nowMs;
  if (!IsKnown(recvType)) return;

  const auto type = static_cast<uint8_t>(recvType);
  if (packet.state == State::Arrived) {
    ++m_counters.duplicate[type];
    // A packet that was recovered before it came in itself was never lost.
    if (recvType == PKT_RECV_NORMAL) packet.arrivedAs = type;
  } else {
    ++m_counters.first[type];
    packet.state = State::Arrived;
    packet.arrivedAs = type;
  }
}

void CNetworkPacketLossRatioStatis::GetStat(uint32_t nowMs, uint32_t windowMs,
                                            ResidualLossStat& stat) {
  // The window lies one lateness limit in the past: at 10,000 with a limit of 1000 and a window of
  // 5000, records first seen from 4000 to 8999 count.
  const uint32_t newestMs = SaturatingSub(nowMs, static_cast<uint32_t>(m_latenessLimitMs));
  const uint32_t oldestMs = SaturatingSub(newestMs, windowMs);
  while (m_recordCount != 0 && WrappingDiff(At(0).firstSeenMs, oldestMs) < 0) PruneOldest();

  for (int32_t index = 0; index < m_recordCount; ++index) {
    const Packet& packet = At(index);
    // The scan goes on past a record that is too young, because times need not rise with the
    // sequence: a packet placed ahead of the oldest is newer than those behind it.
    if (WrappingDiff(packet.firstSeenMs, newestMs) >= 0) continue;
    if (packet.state == State::Arrived) ++stat.arrived[packet.arrivedAs];
    if (packet.state == State::Missing) ++stat.residualLost;
  }
}

}  // namespace lumo
