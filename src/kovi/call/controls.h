#pragma once

// The controls of a call and of its sessions. Each can be set and read unless it says otherwise. A
// novel call knows only those marked "any call". Bandwidths are in bits per second, and a float
// that is a time is in seconds.

#include <cstdint>

#include <kovi/call.h>
#include <kovi/fec_config.h>
#include <kovi/rtx_config.h>
#include <kovi/sender_report.h>
#include <lumo/evaluator_metrics.h>
#include <lumo/evaluator_params.h>
#include <lumo/network_monitor.h>

#include "kovi/call/bandwidth.h"
#include "kovi/call/control.h"

namespace kovi {

// For Call::SetControl and Call::GetControl.

/// Any call.
struct CallCtrlMinCallBandwidth : Control<uint32_t> {};
/// Get only: the last evaluated bandwidth, within the call's range.
struct CallCtrlEstimatedBandwidth : Control<uint32_t> {};
/// Set only: lets marked sessions overlap their shares. Switching it off clears the marks.
struct CallCtrlEnableBandwidthOversubscription : Control<bool> {};
/// Whether sessions pad their shares full during a downgrade; on at first.
struct CallCtrlEnableProbeOnDowngrade : Control<bool> {};
/// Set only: tells the evaluator that feedback is missing at this time, in 0.1 ms. The shares
/// follow, but are reported only with the next events.
struct Call::CallCtrlTriggerAdjustmentTime : Control<uint32_t> {};

// These go to the evaluator's operations of the same names.

/// Set only.
struct CallCtrlTotalSendRate : Control<uint32_t> {};
/// Set only.
struct CallCtrlEnableRobustRollback : Control<lumo::RobustRollbackParams> {};
/// Set only.
struct CallCtrlEnableBandwidthMetrics : Control<bool> {};
/// Get only; reading starts them over.
struct CallCtrlBandwidthMetrics : Control<lumo::BandwidthMetrics> {};
/// Rollback without detection is refused.
struct CallCtrlInherentLossDetectParams : Control<lumo::InherentLossDetectParams> {};
struct CallCtrlEnableAgreedUpspeeding : Control<bool> {};
struct CallCtrlEnableImmediateDowngrade : Control<bool> {};
struct CallCtrlEnableProbingControlParams : Control<lumo::ProbingControlParams> {};
struct CtrlEnableFastProbing : Control<bool> {};
struct CtrlEnableDelayControlParams : Control<lumo::DelayControlParams> {};

// For Call::SetSessionControl and Call::GetSessionControl: the session's share.

struct MediaBandwidthLimits {
  uint32_t min = 0;
  uint32_t max = 0;
};

/// Any call. The media limits stay within the policy's, and 0 restores the policy's value.
struct Call::CtrlMaxMediaBandwidth : Control<Bandwidth> {};
struct Call::CtrlMinMediaBandwidth : Control<Bandwidth> {};
struct Call::CtrlMediaBandwidthLimits : Control<MediaBandwidthLimits> {};
/// Any call. A session that has one always gets its maximum, and only what it really sends is kept
/// from the others. 0 for none.
struct Call::CtrlNominalMediaBandwidth : Control<uint32_t> {};
/// Any call. The least share, with FEC and retransmission; it reads as at most the largest.
struct SessionCtrlMinSessionBandwidth : Control<uint32_t> {};
/// Any call. The weight among sessions of the same priority; not negative.
struct SessionCtrlFairBandwidthWeight : Control<float> {};
/// Set only: marks the session for CallCtrlEnableBandwidthOversubscription.
struct Call::CtrlBandwidthOversubscription : Control<bool> {};
/// The room for probing padding, as a ratio of the media.
struct SessionCtrlBandwidthReserveRatio : Control<float> {};
/// Set only: the share that a probe needs; 0 for none.
struct Call::CtrlRequiredBandwidth : Control<uint32_t> {};

// What the session sends. Set only.

/// A send rate that says that nothing was measured.
inline constexpr uint32_t kNoSendRate = 0xFFFFFFFF;

/// With the time.
struct Call::CtrlSenderReport : Control<SenderReport> {};
/// With the time.
struct Call::CtrlEdgeSendRate : Control<uint32_t> {};
struct Call::CtrlFECEncodeStats : Control<FecEncodeStats> {};

// The session's network monitor.

/// The upper bound of both delays; at least a millisecond.
struct Call::CtrlDelayThreshold : Control<float> {};
struct SessionCtrlLossRateMonitorConfig : Control<lumo::LossRateMonitorConfig> {};
struct SessionCtrlBufferBloatMonitorParams : Control<lumo::BufferBloatMonitorParams> {};
struct Call::CtrlEnableFastDrain : Control<bool> {};

// The session's FEC and retransmission.

/// Get only. Reading either counts as an event for the hysteresis of the media share.
struct Call::CtrlFecConfig : Control<FecConfig> {};
struct Call::CtrlRtxConfig : Control<RtxConfig> {};
/// For the FEC types that have one; not negative.
struct CallCtrlMaxFecToRtpRatio : Control<float> {};
struct SessionCtrlFecDRedConfig : Control<LossBurstConfig> {};
/// For dynamic and hybrid FEC: DynamicFecMode::Optimised.
struct Call::CtrlFecOptimisedMode : Control<bool> {};
/// For FEC that follows the loss: the loss that may remain after repair. With 0 it is one packet in
/// each CtrlTargetLossInterval, and it always reads as the target in effect.
struct Call::CtrlTargetLoss : Control<float> {};
struct Call::CtrlTargetLossInterval : Control<float> {};
/// For a session with an RTX mode.
struct Call::CtrlEnableRtx : Control<bool> {};
struct Call::CtrlNackInterval : Control<float> {};
/// The longest that a repair may take; finite.
struct Call::CtrlMaxResilienceDelay : Control<float> {};
/// Retransmission takes the place of dynamic FEC when the longest repair is longer than this. With
/// 0, it must be longer than retransmission is estimated to take.
struct Call::CtrlRtxDelayThreshold : Control<float> {};

}  // namespace kovi
