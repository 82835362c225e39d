#include "kovi/resilience/downgrade_watch.h"

#include "foundations/state_text.h"
#include "kovi/resilience/ratios.h"

namespace kovi {
namespace {

// How long each phase outlasts its last cause.
constexpr uint32_t kObservationSec = 10;
constexpr uint32_t kDowngradeSec = 6;

}  // namespace

void DowngradeWatch::Update(const AdaptationFeedback& feedback, uint32_t nowMs) {
  UpdateObservation(feedback, nowMs);
  UpdateDowngrade(feedback, nowMs);
}

void DowngradeWatch::UpdateObservation(const AdaptationFeedback& feedback, uint32_t nowMs) {
  const lumo::BandwidthState state = feedback.state;
  if (IsDowngradeWithout(state, m_traits.unobserved) && feedback.lossRatio > 0) {
    return Prolong(m_observation, feedback, nowMs);
  }
  if (!IsObserving()) return;

  const bool recovered = (state & lumo::BANDWIDTH_UP) && feedback.lossRatio < kNegligibleLoss;
  if (recovered || (state & lumo::BANDWIDTH_ROLLBACK) ||
      m_observation.timer.overtime_sec(nowMs, kObservationSec)) {
    Stop(m_observation, feedback, nowMs);
  }
}

void DowngradeWatch::UpdateDowngrade(const AdaptationFeedback& feedback, uint32_t nowMs) {
  const lumo::BandwidthState state = feedback.state;
  if (IsDowngradeWithout(state, lumo::ROLLBACK_TRIGGER | lumo::BANDWIDTH_HIGHESTLEVEL)) {
    return Prolong(m_downgrade, feedback, nowMs);
  }
  if (!IsDowngradeActive()) return;

  if (IsLastDowngradeStep(state) || (state & (lumo::BANDWIDTH_UP | lumo::BANDWIDTH_ROLLBACK)) ||
      m_downgrade.timer.overtime_sec(nowMs, kDowngradeSec)) {
    Stop(m_downgrade, feedback, nowMs);
  }
}

void DowngradeWatch::Prolong(Phase& phase, const AdaptationFeedback& feedback, uint32_t nowMs) {
  if (!phase.timer.started()) Trace(phase, feedback, nowMs);
  phase.timer.start(nowMs);
}

void DowngradeWatch::Stop(Phase& phase, const AdaptationFeedback& feedback, uint32_t nowMs) {
  Trace(phase, feedback, nowMs);
  phase.timer.reset();
}

/// Tells that a phase is about to start or, if it is running, to stop.
void DowngradeWatch::Trace(const Phase& phase, const AdaptationFeedback& feedback,
                           uint32_t nowMs) const {
  if (!lumo::IsTraced(phase.level)) return;
  const bool stopping = phase.timer.started();
  lumo::TraceLine line(phase.level, m_logPrefix, m_traits.tag, m_owner);
  line << m_traits.name << ", " << phase.text << (stopping ? "stopped" : "started")
       << ", state=" << lumo::BandwidthStateToString(feedback.state);
  if (stopping) line << ", elapsedSec=" << phase.timer.elapsed_sec(nowMs);
  line << ", loss ratio=" << feedback.lossRatio << ", bandwidth=" << feedback.availableBandwidth;
}

}  // namespace kovi
