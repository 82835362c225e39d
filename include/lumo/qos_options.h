#pragma once

// The settings that all controllers of a process share.

#include <cstdint>

#include <lumo/evaluator_params.h>
#include <lumo/export.h>
#include <lumo/network_monitor.h>

namespace lumo {

/// Each option with the type of its value and its default. Bandwidths are in bytes per second.
/// Unless an option says otherwise, controllers that are initialised and services that are
/// registered keep what they have read.
enum QoSOption : int32_t {
  /// float, 1: the loss threshold of the legacy controller's monitors; from 1 on they keep their
  /// own. Can be read back.
  QOS_OPT_MAX_LOSS_RATIO = 1,
  /// uint32_t, 0: can be read back, and has no other effect.
  QOS_OPT_MIN_BANDWIDTH = 2,
  /// Text without a terminator, "shift-downgrade": the name of an AdjustmentPolicy, in any case.
  /// Can be read back.
  QOS_OPT_ADJUSTMENT_POLICY = 3,
  /// uint32_t, 0 for off: goes to SetManualBandwidth of every controller, now and later.
  QOS_OPT_BANDWIDTH = 4,
  /// uint32_t, 0 for none: where controllers start. While there is one, no controller jumps to its
  /// services' demand or to a suggestion from the history. Can be read back.
  QOS_OPT_INIT_BANDWIDTH = 5,
  /// uint32_t, 6029312, which 0 restores: the most that a controller gives out. A legacy controller
  /// follows a change at its next evaluation.
  QOS_OPT_MAX_BANDWIDTH = 6,
  /// uint32_t: accepted, and without effect.
  QOS_OPT_PAIR_PARAM_A = 7,
  QOS_OPT_PAIR_PARAM_B = 8,
  /// uint8_t, 0: lets the legacy controller's monitors ask for BANDWIDTH_DRAIN.
  QOS_OPT_KOVI_FAST_DRAIN = 10,
  /// BufferBloatMonitorParams, for the legacy controller's monitors.
  QOS_OPT_KOVI_BUFFER_BLOAT_MONITOR = 11,
  /// ProbingControlParams.
  QOS_OPT_PROBING_CONTROL = 12,
  /// InherentLossDetectParams. The legacy controller takes the rollback switch from it; the other
  /// one is each controller's EnableInherentLossDetect.
  QOS_OPT_INHERENT_LOSS_DETECT_PARAMS = 13,
};

/// Answers 0, or -1 for an unknown option or policy, a null value or a size that is not exactly the
/// value's. The value need not be aligned. Any thread may call it at any time.
LUMO_API int32_t QoSSetOption(QoSOption option, const void* value, uint32_t size);

/// `*size` is the size of the buffer: exactly that of a number, or at least the length of the
/// policy's name, which it then becomes. Answers 0, or -1 for an option that cannot be read back, a
/// null pointer or a wrong size. Any thread may call it at any time.
LUMO_API int32_t QoSGetOption(QoSOption option, void* value, uint32_t* size);

}  // namespace lumo
