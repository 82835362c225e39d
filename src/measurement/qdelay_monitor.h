#pragma once

#include <cstdint>

#include "measurement/delay_monitor.h"

namespace lumo {

/// Watches the queuing delay that the receiver reports, against fixed bounds.
class CQDelayMonitor final : public CDelayMonitor {
 public:
  static constexpr int32_t kDefaultLowerBoundMs = 100;
  static constexpr int32_t kDefaultUpperBoundMs = 150;

  CQDelayMonitor() : CDelayMonitor(kDefaultLowerBoundMs, kDefaultUpperBoundMs) {}

  void Update(uint32_t nowMs, int32_t qdelayMs);
  bool IsCongestionHappen() const;
  bool IsCongestionAlleviated() const;

 private:
  int32_t m_avgQDelay = 0;
};

}  // namespace lumo
