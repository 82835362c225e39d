#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <kovi/fec_config.h>
#include <kovi/rtx_config.h>
#include <kovi/sender_report.h>

#include "kovi/resilience/adaptation_handler.h"
#include "kovi/resilience/fec_feedback_handler.h"
#include "kovi/resilience/fec_formulas.h"
#include "kovi/resilience/feedback.h"
#include "kovi/resilience/resilience_allocation.h"
#include "kovi/resilience/trend_estimator.h"

namespace kovi {

/// What an allocator may see of the controller that owns it.
struct AllocatorOwner {
  const CAdaptFBHandler& adaptation;
  const CFecFBHandler& fecFeedback;
};

/// Splits a session's bandwidth into FEC, retransmission and media, and tells its owner when to
/// switch FEC. Rates are in bits per second.
class ResilienceBWAllocator {
 public:
  virtual ~ResilienceBWAllocator() = default;

  virtual void UpdateAdaptationFeedback(const AdaptationFeedback& feedback, uint32_t nowMs);
  virtual uint32_t GetRepairCount(uint32_t maxK, FecProtectLevel level, uint32_t nowMs) = 0;

  void SetDelayBudget(uint32_t delayBudgetMs) { m_delayBudgetMs = delayBudgetMs; }

  /// How long a block really stays open. The receiver waits that long in any case, so the
  /// retransmissions that fit into it cost no delay. Held to the delay budget of the moment.
  void SetEffectiveFecDelay(uint32_t delayMs);

  void SetFecToRtpRatio(double ratio) { m_fecToRtpRatio = ratio; }
  void SetTargetLoss(float targetLoss);
  void SetNackInterval(uint32_t intervalMs) { m_nackInterval = intervalMs; }
  virtual void SetLossIntervalToTurnOnFec(uint32_t /*intervalMs*/) {}
  virtual void SetLossIntervalToTurnOffFec(uint32_t /*intervalMs*/) {}
  virtual void SetLossThresholdToTurnOnFec(float /*threshold*/) {}
  void SetMaxMediaBandwidth(uint32_t bandwidth);
  void SetMinMediaBandwidth(uint32_t bandwidth);
  void SetAllocationMode(AllocationMode mode) { m_allocationMode = mode; }

  virtual bool ShouldTurnOnFec() const = 0;
  virtual bool ShouldTurnOffFec() const = 0;

  /// Forgets the loss seen so far.
  virtual void Reset() {}

  void SetSenderReport(const SenderReport& report) { m_senderReport = report; }

  /// Works out the split, which stands until the next call.
  virtual void UpdateAllocationEvent(uint32_t nowMs) = 0;
  virtual const ResilienceAllocation& GetAllocation() const = 0;

  virtual AllocatorRtxMode GetRtxMode() const = 0;
  virtual void SetLogPrefix(const std::string& prefix) { m_logPrefix = prefix; }

 protected:
  static constexpr uint32_t kDefaultNackIntervalMs = 60;
  static constexpr float kDefaultTargetLoss = 0.00001f;
  static constexpr uint32_t kMaxRttMs = 1000;

  explicit ResilienceBWAllocator(AllocatorOwner owner) : m_owner(owner) {}

  AllocatorOwner m_owner;
  uint32_t m_delayBudgetMs = kDefaultFecDelayBudgetMs;
  uint32_t m_effectiveFECDelay = kDefaultFecDelayBudgetMs;  ///< In ms.
  uint32_t m_nackInterval = kDefaultNackIntervalMs;         ///< In ms.
  double m_fecToRtpRatio = 0;
  float m_targetLoss = kDefaultTargetLoss;
  rtx::CKoviLSMTrendEstimator m_rttTrend{0, kMaxRttMs};
  SenderReport m_senderReport;
  uint32_t m_maxMediaBandwidth = 0;
  uint32_t m_minMediaBandwidth = 0;
  AllocationMode m_allocationMode = AllocationMode::FecOverMedia;
  std::string m_logPrefix;
};

/// Never null. The owner must outlive it.
std::unique_ptr<ResilienceBWAllocator> CreateResilienceAllocator(ResilienceAllocatorType type,
                                                                 AllocatorOwner owner);

}  // namespace kovi
