#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <lumo/network_metric.h>

namespace lumo {

/// A number of packets for each PacketRecvType.
using CountsByRecvType = std::array<uint32_t, PKT_RECV_RTX_OVER_FEC + 1>;

/// Running totals of arrivals, which wrap.
struct ArrivalCounters {
  ArrivalCounters& operator+=(const ArrivalCounters& other);
  void WriteTo(NetworkMetric& metric) const;

  CountsByRecvType first{};
  CountsByRecvType duplicate{};
  uint32_t tooLate = 0;
  uint32_t totalRecorded = 0;
};

/// What became of the packets of a stretch of time.
struct ResidualLossStat {
  uint32_t Samples() const;
  uint32_t LostBeforeRecovery() const { return Samples() - arrived[PKT_RECV_NORMAL]; }

  CountsByRecvType arrived{};
  uint32_t residualLost = 0;
};

/// Keeps a record for each recent sequence number of a media source: whether it arrived, and how.
/// It allocates only when it is made.
class CNetworkPacketLossRatioStatis {
 public:
  /// A packet has `latenessLimitMs` from when it was first seen or missed to be recovered.
  /// `maxRecords` is held to 1..16384, the most that sequence numbers can keep apart.
  CNetworkPacketLossRatioStatis(uint32_t latenessLimitMs, uint32_t maxRecords);

  /// A straggler, whose record has been pruned, only counts as too late. After 3 s of nothing else
  /// the records start over, which is how they follow a sender that went back in its numbers.
  void Record(uint16_t sequence, uint32_t nowMs, PacketRecvType recvType);

  /// Adds to `stat` the packets whose time for recovery ran out within the last `windowMs`, and
  /// prunes the older ones.
  void GetStat(uint32_t nowMs, uint32_t windowMs, ResidualLossStat& stat);

  const ArrivalCounters& Counters() const { return m_counters; }

 private:
  enum class State : uint8_t {
    New,  ///< Seen, but not in a way that counts as arriving.
    Arrived,
    Missing,
  };

  struct Packet {
    uint32_t firstSeenMs = 0;
    State state = State::New;
    uint8_t arrivedAs = PKT_RECV_NORMAL;
  };

  /// The record that is `index` after the oldest.
  Packet& At(int32_t index) {
    return m_records[static_cast<size_t>(m_oldestSequence + index) & (m_records.size() - 1)];
  }

  void Clear();
  void PruneOldest();
  bool IsStraggler(uint16_t sequence) const;
  Packet& Place(uint16_t sequence, uint32_t nowMs);
  void MarkMissing(int32_t begin, int32_t end, uint32_t nowMs);
  void UpdateRecord(Packet& packet, uint32_t nowMs, PacketRecvType recvType);

  int32_t m_latenessLimitMs;
  int32_t m_maxRecords;

  /// Consecutive sequence numbers, each in the slot that its low bits name.
  std::vector<Packet> m_records;
  uint16_t m_oldestSequence = 0;
  int32_t m_recordCount = 0;

  // The run of sequence numbers that pruning has passed: its last, and its length.
  uint16_t m_lastPrunedSequence = 0;
  int32_t m_prunedCount = 0;

  uint32_t m_lastTickMs = 0;  ///< Of the last packet that was not a straggler.
  ArrivalCounters m_counters;
};

}  // namespace lumo
