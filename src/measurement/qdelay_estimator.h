#pragma once

#include <cstdint>
#include <optional>

#include "foundations/log_prefix.h"
#include "foundations/tick_timer.h"

namespace lumo {

/// The queuing delay of one source: how far its one-way delays lie above the smallest of the last
/// minute or two. Delays are in 0.1 ms. They include the offset between two clocks, so they may be
/// negative, and wrap.
class CNetworkQDelay final : public kovi::CLogPrefix {
 public:
  /// Takes one packet, and answers whether its queuing delay is believable: 10 s at most.
  /// `resetBase` forgets the smallest delay first.
  bool Notify(uint32_t nowMs, uint32_t txTimestamp, uint32_t rxTimestamp, bool resetBase);

  /// The mean since the average was cleared; after 100 packets, a moving average. 0 without any.
  uint32_t GetQDelay() const;

  void ClearAverage();

 private:
  void UpdateBaseDelayList(uint32_t nowMs, uint32_t delay, bool resetBase);
  bool IsPeriodExpired(uint32_t nowMs) const;
  void OpenPeriod(uint32_t nowMs, uint32_t delay);
  bool CalcQDelay(uint32_t delay);
  uint32_t BaseDelayCount() const;

  // The smallest delay of this period, of the one before, and of both.
  uint32_t m_baseDelay = 0;
  std::optional<uint32_t> m_previousBaseDelay;
  uint32_t m_minBaseDelay = 0;
  tick_timer m_periodTimer;

  uint64_t m_delaySum = 0;
  uint32_t m_delayCount = 0;
  bool m_averageIsFull = false;
};

}  // namespace lumo
