#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <kovi/sender_report.h>

#include "kovi/resilience/feedback.h"

namespace rtx {

inline constexpr uint32_t kDefaultMinRtxOverheadPercent = 1;

/// Decides how much of a session's bandwidth retransmissions may take. Rates are in bits per
/// second. The caller serialises all calls.
class IKoviRtxCtrl {
 public:
  virtual ~IKoviRtxCtrl() = default;

  /// A controller starts disabled, and grants nothing while it is.
  virtual void EnableRtx(bool enable) = 0;
  virtual bool IsRtxEnabled() const = 0;

  /// The share of `bandwidth` that brings `loss` down to `targetLoss` within the delay budget. It
  /// leaves `usedBandwidth` untouched.
  virtual uint32_t GetRtxRate(uint32_t bandwidth, uint32_t usedBandwidth, float loss,
                              float targetLoss, float delayBudgetSec, float roundTimeSec) = 0;

  /// The highest budget of the last 5 to 10 seconds. It does not grow while the path is probed, or
  /// observed after a lossy downgrade.
  virtual uint32_t UpdateRtxRate(const kovi::SenderReport& report,
                                 const kovi::AdaptationFeedback& feedback, bool resetWhileObserving,
                                 uint32_t nowMs, bool skipDowngradeUpdate) = 0;

  virtual uint32_t UpdateAndGetRtxRateBudget(const kovi::SenderReport& report,
                                             const kovi::AdaptationFeedback& feedback,
                                             uint32_t nowMs) = 0;

  /// What the reported media rate needs at this loss, but no more than has been retransmitted.
  virtual uint32_t GetRtxRateBudget(const kovi::SenderReport& report, uint32_t bandwidth,
                                    float loss, uint32_t nowMs) const = 0;

  virtual bool IsDowngrading() const = 0;
  virtual void UpdateDowngrading(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) = 0;
  virtual float GetMaxRtxRatio() const = 0;
  virtual void SetLogPrefix(const std::string& prefix) = 0;

  /// Retransmission rate over media rate, for the worst recent loss sample.
  virtual float GetRtxRedundancy(uint32_t nowMs) const = 0;

  /// Like UpdateRtxRate, but the budget is that of the worst recent loss sample.
  virtual uint32_t UpdateRtxRateFromLossSamples(const kovi::SenderReport& report,
                                                const kovi::AdaptationFeedback& feedback,
                                                bool resetWhileObserving, uint32_t nowMs) = 0;

  /// Takes a loss sample.
  virtual void OnLossFeedback(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) = 0;

  /// The least share of the bandwidth that GetRtxRate asks for, even without loss.
  virtual void SetMinRtxOverheadPercent(uint32_t percent) = 0;
};

/// `maxRtxRatio` is the largest retransmission rate over the media rate.
std::unique_ptr<IKoviRtxCtrl> CreateKoviRtxCtrl(float maxRtxRatio);

}  // namespace rtx
