#pragma once

#include <cstdint>

#include "foundations/tick_timer.h"
#include "measurement/delay_monitor.h"
#include "measurement/rtt_rise_detector.h"

namespace lumo {

/// Watches the round-trip time. Its bounds give way to the smallest one of the last minute or
/// two, so that a long path is not taken for a congested one.
class CRTTMonitor final : public CDelayMonitor {
 public:
  static constexpr int32_t kDefaultLowerBoundMs = 10;
  static constexpr int32_t kDefaultUpperBoundMs = 300;
  static constexpr int32_t kDefaultMinRTTMarginMs = 100;

  CRTTMonitor() : CDelayMonitor(kDefaultLowerBoundMs, kDefaultUpperBoundMs) {}

  int32_t GetUpperBound() const override;
  int32_t GetLowerBound() const override;
  void SetMinRTTMargin(int32_t marginMs) { m_minRTTMarginMs = marginMs; }

  void Update(uint32_t nowMs, int32_t rttMs);
  bool IsCongestionHappen() const;
  bool IsCongestionAlleviated() const;
  bool IsDrainRequired() const { return m_riseDetector.IsDrainRequired(); }

 private:
  void TrackMinimum(uint32_t nowMs, int32_t rttMs);

  int32_t m_avgRTT = 0;
  int32_t m_minRTTMarginMs = kDefaultMinRTTMarginMs;
  CRTTRiseDetector m_riseDetector;

  int32_t m_minRTT = 0;  ///< Of this period and the one before.
  int32_t m_periodMinRTT = INT32_MAX;
  tick_timer m_periodTimer;
};

}  // namespace lumo
