#pragma once

#include <cstdint>
#include <string>

#include <lumo/bandwidth_state.h>

#include "foundations/log_prefix.h"
#include "kovi/resilience/downgrade_watch.h"
#include "kovi/resilience/feedback.h"
#include "kovi/resilience/loss_ratio_handler.h"

/// Tells a FEC controller what the last adaptation feedback changed.
class CAdaptFBHandler final : public kovi::CLogPrefix {
 public:
  CAdaptFBHandler();

  void FeedbackReceived(const kovi::AdaptationFeedback& feedback, uint32_t nowMs);

  /// Forgets the loss, and nothing else.
  void Reset() { m_lossHandler.Reset(); }
  void SetLogPrefix(const std::string& prefix) override;

  CLossRatioHandler& LossHandler() { return m_lossHandler; }
  const CLossRatioHandler& LossHandler() const { return m_lossHandler; }
  float GetLossRatio() const { return m_lossHandler.GetLossRatio(); }
  bool IsLossLevelIncreased() const { return m_lossHandler.IsLossLevelIncreased(); }
  bool IsTimeToTurnOffFEC() const { return m_lossHandler.IsTimeToTurnOffFEC(); }
  bool IsLossOngoing() const { return m_lossHandler.IsLossOngoing(); }

  /// The last one that was not 0, in bits per second.
  uint32_t Bandwidth() const { return m_bandwidth; }
  bool IsBandwidthDecreased() const { return m_bandwidthDecreased; }

  lumo::BandwidthState State() const { return m_state; }
  bool IsProbing() const { return m_state & lumo::BANDWIDTH_PROBING; }
  bool IsRollback() const { return m_state & lumo::BANDWIDTH_ROLLBACK; }
  bool IsAtMaximum() const { return m_state & lumo::BANDWIDTH_REACH_MAX; }
  bool HasProbingEnded() const { return m_probingEnded; }

  /// True when the last feedback itself was a downgrade.
  bool IsDowngrading() const;
  bool IsDowngradeActive() const { return m_watch.IsDowngradeActive(); }
  bool IsObserving() const { return m_watch.IsObserving(); }

  /// FEC is wanted as probing padding, or against loss.
  bool ShouldTurnOnFec() const { return IsProbing() || HasLossLasted(); }
  bool IsProbingWithoutLoss() const { return IsProbing() && !HasLossLasted(); }

  /// A probe has begun, gone higher or ended.
  bool IsProbeTransition() const { return (IsProbing() && m_bandwidthIncreased) || m_probingEnded; }

 private:
  void UpdateDowngrading(const kovi::AdaptationFeedback& feedback, uint32_t nowMs);
  bool HasLossLasted() const { return m_lossHandler.IsTimeToTurnOnFEC(!IsAtMaximum()); }

  CLossRatioHandler m_lossHandler;
  kovi::DowngradeWatch m_watch;
  uint32_t m_bandwidth = 0;
  lumo::BandwidthState m_state = lumo::BANDWIDTH_HOLD;
  bool m_bandwidthIncreased = false;  ///< The start of a probe counts as an increase.
  bool m_bandwidthDecreased = false;
  bool m_probingEnded = false;
};
