/*
 * Keeps the state from which retransmission grants are made: a rate carried from call to call,
 * recent loss samples, and an overhead in percent of the bandwidth. GetRtxRateBudget and
 * GetRtxRedundancy are const, so asking them does not disturb the rate or the overhead.
 */
#pragma once

#include <cstdint>
#include <string>

#include "foundations/ring_buffer.h"
#include "kovi/resilience/downgrade_watch.h"
#include "kovi/resilience/peak_hold.h"
#include "kovi/resilience/rtx_ctrl_interface.h"

namespace rtx {

class CKoviRtxCtrl final : public IKoviRtxCtrl {
 public:
  explicit CKoviRtxCtrl(float maxRtxRatio);

  void EnableRtx(bool enable) override;
  bool IsRtxEnabled() const override { return m_enabled; }
  uint32_t GetRtxRate(uint32_t bandwidth, uint32_t usedBandwidth, float loss, float targetLoss,
                      float delayBudgetSec, float roundTimeSec) override;
  uint32_t UpdateRtxRate(const kovi::SenderReport& report, const kovi::AdaptationFeedback& feedback,
                         bool resetWhileObserving, uint32_t nowMs,
                         bool skipDowngradeUpdate) override;
  uint32_t UpdateAndGetRtxRateBudget(const kovi::SenderReport& report,
                                     const kovi::AdaptationFeedback& feedback,
                                     uint32_t nowMs) override;
  uint32_t GetRtxRateBudget(const kovi::SenderReport& report, uint32_t bandwidth, float loss,
                            uint32_t nowMs) const override;
  bool IsDowngrading() const override { return m_watch.IsDowngradeActive(); }
  void UpdateDowngrading(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) override;
  float GetMaxRtxRatio() const override { return m_maxRtxRatio; }
  void SetLogPrefix(const std::string& prefix) override { m_logPrefix = prefix; }
  float GetRtxRedundancy(uint32_t nowMs) const override;
  uint32_t UpdateRtxRateFromLossSamples(const kovi::SenderReport& report,
                                        const kovi::AdaptationFeedback& feedback,
                                        bool resetWhileObserving, uint32_t nowMs) override;
  void OnLossFeedback(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) override;
  void SetMinRtxOverheadPercent(uint32_t percent) override { m_minOverheadPercent = percent; }

 private:
  static constexpr size_t kLossSampleCount = 10;

  void UpdateOverhead(float overhead);
  void AddLossSample(float loss, uint32_t nowMs);
  bool AreLossSamplesStale(uint32_t nowMs) const;
  bool MayRateGrow(const kovi::AdaptationFeedback& feedback) const;
  uint32_t MaxRateWithin(uint32_t bandwidth) const;

  // Relative to the media rate, not to the bandwidth; MaxRateWithin does the conversion.
  float m_maxRtxRatio;
  bool m_enabled = false;
  // Stays declared before m_watch, whose constructor is handed it: members are initialised in the
  // order of their declaration.
  std::string m_logPrefix;
  kovi::DowngradeWatch m_watch;

  // Carried over while the rate may not grow. Both update methods write it, so one continues from
  // the value the other left.
  uint32_t m_rtxRate = 0;
  // Fed by UpdateRtxRate alone.
  kovi::PeakHold m_budgetPeak;

  koviv2::RingBuffer<float> m_lossSamples{kLossSampleCount};
  // Worked out when a sample arrives, not when samples grow stale, so GetRtxRedundancy checks
  // their age first.
  float m_largestLoss = 0;
  uint32_t m_lastLossSampleMs = 0;

  // Remembered between calls of GetRtxRate, which compares each new estimate with it.
  uint32_t m_overheadPercent = 0;
  uint32_t m_minOverheadPercent = kDefaultMinRtxOverheadPercent;
};

}  // namespace rtx
