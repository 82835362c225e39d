// How the inherent-loss detector overrules the decisions of a UDP evaluator.

#include "evaluation/bandwidth_evaluator.h"
#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {

// Lets the inherent-loss detector veto or undo changes of the bandwidth. The three handlers, for
// down, up and hold, each run StepLossDetector first, which feeds the detector and acts on a
// finished detection, and then rewrite the state according to the phase it returns. A veto is a
// state set to BANDWIDTH_HOLD, so callers must look at the state again afterwards. Snapshots taken
// before the cuts of a detection are what HandleLossyDetectionResult restores from when the link
// proves lossy.
void CBandwidthEvaluator::HandleInherentLossWhenBandwidthDown(uint32_t nowMs, BandwidthState& state,
                                                              const Report& report) {
  const auto detection = StepLossDetector(nowMs, state, report);
  if (detection == CInherentLossDetector::DETECTING) {
    if (m_lossDetector.IsTimeToTurnDown(nowMs, state)) {
      // The state stays a downgrade, so the caller goes on to cut; the snapshot must therefore
      // hold the bandwidth and level from before that cut.
      return m_lossDetector.TakeSnapshot(nowMs, m_bandwidth, m_congestionControl.CongestLevel());
    }
    LUMO_TRACE(Debug,
               "CBandwidthEvaluator::HandleInherentLossWhenBandwidthDown, "
               "limit adjustment times to avoid too low bandwidth");
    state = BANDWIDTH_HOLD;
  } else if (detection == CInherentLossDetector::ADJUSTOFF) {
    LUMO_TRACE(Debug,
               "CBandwidthEvaluator::HandleInherentLossWhenBandwidthDown, "
               "don't turn down for lossy link");
    state = BANDWIDTH_HOLD;
  }
}

void CBandwidthEvaluator::HandleInherentLossWhenBandwidthUp(uint32_t nowMs, BandwidthState& state,
                                                            const Report& report) {
  const auto detection = StepLossDetector(nowMs, state, report);
  if (detection == CInherentLossDetector::DETECTING) {
    LUMO_TRACE(Debug, "CBandwidthEvaluator::HandleInherentLossWhenBandwidthUp, DETECTING");
    // A rise is withheld while the detector is still finding out whether a lower bandwidth lowers
    // the loss.
    state = BANDWIDTH_HOLD;
  } else if (detection == CInherentLossDetector::ADJUSTOFF) {
    LUMO_TRACE(Debug, "CBandwidthEvaluator::HandleInherentLossWhenBandwidthUp, ADJUSTOFF");
    state = BANDWIDTH_HOLD;
  }
}

void CBandwidthEvaluator::HandleInherentLossWhenBandwidthHold(uint32_t nowMs, BandwidthState& state,
                                                              const Report& report) {
  // The phase is not needed here. If a finished detection turns the state into a rollback, the
  // comparison below no longer matches.
  StepLossDetector(nowMs, state, report);
  // A rising delay is congestion, however lossy the link is.
  if (state == BANDWIDTH_RTT_INC && IsLossyLink()) {
    LUMO_TRACE(Info, "CInherentLossDetector::EnableAdjust, BANDWIDTH_RTT_INC");
    m_lossDetector.EnableAdjust();
  }
}

/// Answers the state that the evaluation brought the detector to. If that is FINISHED, its result
/// has been acted on. A detector that is off stays IDLE.
CInherentLossDetector::DETECTION_STATE CBandwidthEvaluator::StepLossDetector(uint32_t nowMs,
                                                                             BandwidthState& state,
                                                                             const Report& report) {
  if (m_lossDetector.IsEnabled()) {
    // Runs before the phase is read, so a detection that ends with this report is acted on in the
    // same call.
    m_lossDetector.Update(nowMs, report.lossRate, report.smoothedLossRate, state, IsAtMinimum());
  }
  // Kept as a copy because handling the result resets the detector. Callers still see FINISHED,
  // which matches none of their branches, so the state set by the handler stands.
  const auto detection = m_lossDetector.State();
  if (detection == CInherentLossDetector::FINISHED) HandleLossyDetectionResult(state);
  return detection;
}

// Three outcomes are possible: the loss went down with the bandwidth, the link is lossy and the
// bandwidth is rolled back, or the link is lossy but rollback is switched off. The first and the
// last leave bandwidth and state alone.
void CBandwidthEvaluator::HandleLossyDetectionResult(BandwidthState& state) {
  if (!m_lossDetector.FoundLossyLink()) {
    LUMO_TRACE(Info,
               "CBandwidthEvaluator::HandleLossyDetectionResult, "
               "loss rate has been down after down grade bandwidth");
  } else if (m_bandwidthRollback) {
    // Without a stored value the current bandwidth stays, and likewise the level below. Both must
    // be fetched before the detector is reset at the end.
    SetBandwidth(m_lossDetector.RestoreBandwidth().value_or(m_bandwidth));
    m_congestionControl.SetCongestLevel(
        m_lossDetector.RestoreCongLevel().value_or(m_congestionControl.CongestLevel()));
    m_lossRollback.Reset();
    LUMO_TRACE(Info,
               "CBandwidthEvaluator::HandleLossyDetectionResult, lossy link, "
               "Adjust has no effect on the loss rate, roll back BW to "
                   << BytesToBits(m_bandwidth));
    state = BANDWIDTH_ROLLBACK;
  }
  m_lossDetector.Reset();
}

}  // namespace lumo
