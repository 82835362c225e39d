#pragma once

#include <cstdint>
#include <string>

#include <lumo/bandwidth_state.h>

#include "foundations/state_masks.h"
#include "foundations/tick_timer.h"
#include "foundations/trace.h"
#include "kovi/resilience/feedback.h"

namespace kovi {

constexpr bool IsDowngradeWithout(lumo::BandwidthState state, lumo::BandwidthState excluded) {
  return (state & lumo::kDowngrading) && !(state & excluded);
}

constexpr bool IsLastDowngradeStep(lumo::BandwidthState state) {
  return (state & lumo::kDowngrading) && (state & lumo::BANDWIDTH_HIGHESTLEVEL);
}

/// Follows the downgrades of the bandwidth for a controller. After a downgrade with loss the path
/// is observed: the loss may be the sender's own doing, and more protection would only add to it.
class DowngradeWatch {
 public:
  /// How one kind of owner differs from the other.
  struct Traits {
    lumo::BandwidthState unobserved;  ///< A downgrade with any of these starts no observation.
    const char* tag;
    const char* name;             ///< Begins each trace line.
    const char* observationText;  ///< Follows it in the lines about the observation.
    lumo::TraceLevel observationLevel;
  };

  /// It traces in the name of `owner`, and keeps references to all three arguments.
  DowngradeWatch(const Traits& traits, const std::string& logPrefix, const void* owner)
      : m_traits(traits), m_logPrefix(logPrefix), m_owner(owner) {}
  DowngradeWatch(const DowngradeWatch&) = delete;
  DowngradeWatch& operator=(const DowngradeWatch&) = delete;

  void Update(const AdaptationFeedback& feedback, uint32_t nowMs);

  bool IsObserving() const { return m_observation.timer.started(); }

  /// True while a downgrade runs that has further steps to take.
  bool IsDowngradeActive() const { return m_downgrade.timer.started(); }

 private:
  struct Phase {
    const char* text;
    lumo::TraceLevel level;
    tick_timer timer = {};  ///< Runs from its last cause, and only while it lasts.
  };

  void UpdateObservation(const AdaptationFeedback& feedback, uint32_t nowMs);
  void UpdateDowngrade(const AdaptationFeedback& feedback, uint32_t nowMs);
  void Prolong(Phase& phase, const AdaptationFeedback& feedback, uint32_t nowMs);
  void Stop(Phase& phase, const AdaptationFeedback& feedback, uint32_t nowMs);
  void Trace(const Phase& phase, const AdaptationFeedback& feedback, uint32_t nowMs) const;

  const Traits& m_traits;
  const std::string& m_logPrefix;
  const void* m_owner;
  Phase m_observation{m_traits.observationText, m_traits.observationLevel};
  Phase m_downgrade{"", lumo::TraceLevel::Info};
};

}  // namespace kovi
