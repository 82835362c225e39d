#pragma once

#include <array>
#include <cstdint>

#include <lumo/network_metric.h>

#include "foundations/log_prefix.h"

namespace lumo {

/// The loss of one packet stream before recovery, read from the gaps in its sequence numbers and
/// kept in periods of about 100 ms. It never allocates.
class CQosNetworkPacketLossRatio final : public kovi::CLogPrefix {
 public:
  /// Only a packet that arrived as it was sent counts; any other merely moves time on. A time that
  /// has gone back, or ahead by more than 10 s, makes the window start over.
  void Notify(uint32_t nowMs, uint16_t sequence, PacketRecvType recvType);

  /// Adds the packets lost and received in the last `windowMs` to the totals, with the older
  /// periods weighted down, and answers how many packets that is without the weights.
  int32_t GetAvgLossStat(uint32_t nowMs, float& totalLoss, float& totalRecvd,
                         uint32_t windowMs) const;

  /// The weighted share of the packets that were lost in the last `windowMs`; 0 without any.
  float GetLossRate(uint32_t nowMs, uint32_t windowMs) const;

  /// The packets lost and received since the window last started.
  void GetTotalLoss(uint32_t& totalLoss, uint32_t& totalRecvd) const;

  /// The packets sent per second, over about a second before the current period.
  uint32_t GetPacketRate() const;

 private:
  static constexpr uint32_t kSlotCount = 100;

  struct Period {
    uint16_t firstSequence = 0;  ///< The one just before the period's first packet.
    uint16_t highestSequence = 0;
    uint32_t received = 0;
    uint32_t startMs = 0;
  };

  bool HasStarted() const { return m_periodCount != 0; }

  /// The slot of the period that lies `periodsBack` before the current one.
  uint32_t SlotOf(uint32_t periodsBack) const {
    return (m_currPos + kSlotCount - periodsBack) % kSlotCount;
  }

  void Start(uint32_t nowMs, uint16_t sequence, PacketRecvType recvType);
  void Clear();
  void OpenNextPeriod(uint32_t nowMs);

  /// Negative when duplicates and stragglers outnumber the losses.
  int32_t CalculateLoss(uint32_t index) const;

  std::array<Period, kSlotCount> m_periods;
  uint32_t m_periodCount = 0;
  uint32_t m_currPos = 0;
  uint32_t m_lastTickMs = 0;

  // Sums over the closed periods.
  int32_t m_totalLost = 0;
  uint32_t m_totalReceived = 0;
};

}  // namespace lumo
