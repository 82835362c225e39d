// What the evaluator does with a composite state, and how that bears on a running probe.

#include <algorithm>

#include "evaluation/bandwidth_evaluator.h"
#include "foundations/state_masks.h"

namespace lumo {

// Turns a composite state into a bandwidth change and then tells a running probe how it stands.
// AdjustBandwidth takes one branch per call: an exact BANDWIDTH_UP first, then a rollback trigger,
// tested before the downgrading bits because CheckLossRollback sets it together with
// BANDWIDTH_DOWN, then a hold, then the downgrade for the transport. The branches may rewrite the
// state they are given. UpdatePacingState works on m_state and m_bandwidth instead, so both have
// to be current when it runs.
void CBandwidthEvaluator::AdjustBandwidth(uint32_t nowMs, BandwidthState& state,
                                          const Report& report) {
  if (state == BANDWIDTH_UP) {
    AdjustBandwidthUp(nowMs, state, report);
    // The state is tested again because it may no longer be UP after the call; the shifts start
    // over only if it still is.
    if (m_isUdp && (state & BANDWIDTH_UP)) m_downgradeControl->Reset();
  } else if (state & ROLLBACK_TRIGGER) {
    RollBackBandwidth(nowMs, report.recvRate);
  } else if (!(state & kDowngrading)) {
    HoldBandwidth(nowMs, state, report);
  } else if (m_isUdp) {
    AdjustBandwidthDownForUDP(nowMs, state, report);
  } else {
    AdjustBandwidthDownForTCP(nowMs, state, report.recvRate, InputRate(report));
  }
}

void CBandwidthEvaluator::HoldBandwidth(uint32_t nowMs, BandwidthState& state,
                                        const Report& report) {
  if (m_isUdp) HandleInherentLossWhenBandwidthHold(nowMs, state, report);
  // A hold may ask for more than the current bandwidth here, but not for less.
  if (m_robust.holdFollowsRecvRate) SetBandwidth(std::max(m_bandwidth, report.recvRate));
}

void CBandwidthEvaluator::RollBackBandwidth(uint32_t nowMs, uint32_t recvRate) {
  if (m_robust.rollbackToRecvRate) {
    const bool inGracePeriod = m_probeTrigger.MsSinceProbeStart(nowMs) < m_robust.gracePeriodMs;
    // Leaves the snapshot, the congestion level and the damper untouched as well.
    if (inGracePeriod && m_bandwidth > recvRate) return;
    // With a snapshot of 300 and a receive rate of 350 this asks for 350. The snapshot is kept, so
    // a further rollback can use it again.
    SetBandwidth(std::max(m_lossRollback.RestoreSnapshot(/*keepSnapshot=*/true), recvRate));
  } else {
    SetBandwidth(m_lossRollback.RestoreSnapshot(/*keepSnapshot=*/false));
  }
  m_congestionControl.SetCongestLevel(m_bandwidth);
  m_damper->OnDown(m_bandwidth);
}

void CBandwidthEvaluator::UpdatePacingState(uint32_t nowMs, bool wasProbing, float lossRate) {
  m_probeTrigger.TrackBandwidth(nowMs, m_bandwidth);
  m_probeTrigger.TrackLoss(nowMs, lossRate);

  if (IsProbeDegraded(nowMs)) {
    const ProbingControlParams& params = m_probeTrigger.Params();
    const bool lowBandwidth =
        params.isAdjustProbingIntervalEnabled && m_bandwidth < params.lowBandwidthThreshold;
    m_probeTrigger.ResetPacingParams(nowMs, lowBandwidth);
  }
  // The caller passes what held before the evaluation, so the loss baseline is taken once, when a
  // probe starts, and not on each report during it.
  if (!wasProbing && m_probeTrigger.IsProbing()) {
    m_probeTrigger.SetProbeStartLoss(static_cast<float>(m_lossRollback.MedianLoss()));
  }

  if (!m_probeTrigger.IsPacingRequested() && !(m_state & kDowngrading)) {
    m_state = (m_state & ~BANDWIDTH_LOW_SENDRATE) | BANDWIDTH_REACH_MAX;
  } else if (m_probeTrigger.IsProbing()) {
    m_state |= BANDWIDTH_PROBING;
  }
}

bool CBandwidthEvaluator::IsProbeDegraded(uint32_t nowMs) const {
  constexpr BandwidthState kDegrading = kDowngrading | BANDWIDTH_LOSS_RATE_INC | BANDWIDTH_RTT_INC;
  if (m_robust.probeGracePeriod) {
    return (m_state & kDegrading) &&
           m_probeTrigger.MsSinceProbeStart(nowMs) > m_robust.gracePeriodMs;
  }
  // In fast mode a rising delay alone may be tolerated; downgrades and rising loss still count.
  const bool ignoresRtt = IsFastMode() && m_probeTrigger.Params().isFastProbingIgnoreRttInc;
  return m_state & (ignoresRtt ? kDegrading & ~BANDWIDTH_RTT_INC : kDegrading);
}

}  // namespace lumo
