#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <kovi/fec_config.h>
#include <lumo/bandwidth_state.h>

#include "kovi/resilience/fec_formulas.h"
#include "kovi/resilience/feedback.h"
#include "kovi/resilience/resilience_mode.h"

namespace kovi {

/// The split of a bandwidth that a controller is about to publish, in bits per second.
struct FecBudget {
  uint32_t bandwidth = 0;
  uint32_t mediaBudget = 0;
  double fecToRtpRatio = 0;
  lumo::BandwidthState state = lumo::BANDWIDTH_HOLD;
};

}  // namespace kovi

class IFecBudgetListener {
 public:
  /// May rewrite the media budget; FEC then gets the rest of the bandwidth.
  virtual void OnFecBudget(kovi::FecBudget& budget, uint32_t nowMs) = 0;

 protected:
  ~IFecBudgetListener() = default;
};

class IFecConfigSink {
 public:
  /// May use the controller's getters, and those of its setters that do not publish.
  virtual void OnFecConfigChange(const kovi::FecConfig& config, uint32_t nowMs) = 0;
  virtual ~IFecConfigSink() = default;
};

/// Whether FEC has been repairing the recent losses.
enum class FecEffect : uint32_t {
  Undecided = 0,
  Effective = 1,
  Ineffective = 2,
};

/// Decides whether a session sends FEC and how much, and publishes that to its sink from inside
/// the call that led to it. A controller ignores the settings that mean nothing to it. The caller
/// serialises all calls.
class IKoviFecCtrl {
 public:
  virtual ~IKoviFecCtrl() = default;

  virtual void OnFecFeedback(const kovi::FecFeedbackStats& stats, uint32_t nowMs) = 0;
  virtual void UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback,
                                        uint32_t nowMs) = 0;
  virtual void UpdateFecEncoderStats(const kovi::FecEncodeStats& stats) = 0;

  /// Neither is owned, and either may be null.
  virtual void SetBudgetListener(IFecBudgetListener* listener) = 0;
  virtual void SetFecConfigSink(IFecConfigSink* sink) = 0;

  virtual void SetDelayBudget(uint32_t delayBudgetMs) = 0;
  virtual void SetMaxFecToRtpRatio(double ratio) = 0;
  virtual double GetMaxFecToRtpRatio() const = 0;

  /// How often the configuration is worked out afresh while nothing happens.
  virtual void SetUpdateInterval(uint32_t intervalMs) = 0;

  /// A dynamic controller takes only a positive count, and keeps to it from then on.
  virtual void SetTargetR(int32_t targetR) = 0;
  virtual void SetMaxK(uint32_t maxK) = 0;
  virtual void SetLogPrefix(const std::string& prefix) = 0;

  /// Scales the media budget; 0 to 1.
  virtual void SetFecBudgetFactor(float factor) = 0;

  /// How long loss must last for FEC to go on, and be absent for it to go off.
  virtual void SetLossIntervalToTurnOnFec(uint32_t intervalMs) = 0;
  virtual void SetLossIntervalToTurnOffFec(uint32_t intervalMs) = 0;

  /// A loss ratio up to this counts as no loss.
  virtual void SetLossThresholdToTurnOnFec(float threshold) = 0;

  virtual FecEffect IsFecTakingEffect() const = 0;
  virtual bool IsDowngrading() const = 0;
  virtual void SetDynamicFecMode(kovi::DynamicFecMode mode) = 0;
  virtual void SetFecProtectLevel(FecProtectLevel level) = 0;

  /// The loss that may remain after repair.
  virtual void SetTargetLoss(float targetLoss) = 0;

  /// The retransmission delays above which FEC may go on, and up to which it may go off.
  virtual void SetFecOnOffDelayLimit(uint32_t turnOnMs, uint32_t turnOffMs) = 0;

  virtual void UpdateLossBurst(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) = 0;
  virtual void SetLossBurstConfig(const kovi::LossBurstConfig& config) = 0;
  virtual bool IsLossBurstDetected() const = 0;

  /// Rtx or Fec, whichever leaves less loss; the answer changes only once the other has been the
  /// better for `holdMs`. None from a controller that is not dynamic.
  virtual kovi::ResilienceMode GetResilienceMode(uint32_t holdMs, uint32_t nowMs,
                                                 float nackIntervalSec, uint32_t packetRate,
                                                 uint32_t extraPacketRate) = 0;
};

enum class FecCtrlType : uint32_t {
  NoFec = 0,        ///< CNoFecCtrl
  Static = 1,       ///< CStaticFecCtrl
  Dynamic = 2,      ///< CDynamicFecCtrl
  AudioHybrid = 3,  ///< CAudioHybridFecCtrl, a dynamic one
  Hybrid = 4,       ///< HybridFecCtrl, a dynamic one
};

void DestroyKoviFecCtrl(IKoviFecCtrl* controller);

struct FecCtrlDeleter {
  void operator()(IKoviFecCtrl* controller) const { DestroyKoviFecCtrl(controller); }
};
using FecCtrlPtr = std::unique_ptr<IKoviFecCtrl, FecCtrlDeleter>;

/// Null for an unknown type.
FecCtrlPtr CreateKoviFecCtrl(FecCtrlType type);
