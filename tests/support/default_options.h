/*
 * Sets process-wide options from tests and puts them back, so that one test's settings do not
 * reach the next.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include <lumo/evaluator_params.h>
#include <lumo/network_monitor.h>
#include <lumo/qos_options.h>

namespace lumo::test {

// The size sent is that of the deduced type, so callers must spell the type out, as in
// uint32_t{0}: a plain 1.0 would go out as 8 bytes instead of 4.
template <typename Value>
int32_t SetOption(QoSOption option, const Value& value) {
  return QoSSetOption(option, &value, sizeof value);
}

// Sends the characters themselves with their count, so the name needs no terminator.
inline int32_t SetPolicy(std::string_view name) {
  return QoSSetOption(QOS_OPT_ADJUSTMENT_POLICY, name.data(), static_cast<uint32_t>(name.size()));
}

/// Puts the process-wide options back to their defaults when it comes and when it goes.
class DefaultOptionsGuard {
 public:
  // Declare the guard before whatever reads the options, so that it restores them first and last.
  DefaultOptionsGuard() { Restore(); }
  ~DefaultOptionsGuard() { Restore(); }

 private:
  static void Restore() {
    SetPolicy("shift-downgrade");
    SetOption(QOS_OPT_MAX_LOSS_RATIO, 1.0f);
    for (const QoSOption option : {QOS_OPT_MIN_BANDWIDTH, QOS_OPT_BANDWIDTH, QOS_OPT_INIT_BANDWIDTH,
                                   QOS_OPT_MAX_BANDWIDTH}) {
      SetOption(option, uint32_t{0});
    }
    SetOption(QOS_OPT_KOVI_FAST_DRAIN, uint8_t{0});
    SetOption(QOS_OPT_KOVI_BUFFER_BLOAT_MONITOR, BufferBloatMonitorParams{});
    SetOption(QOS_OPT_PROBING_CONTROL, ProbingControlParams{});
    SetOption(QOS_OPT_INHERENT_LOSS_DETECT_PARAMS, InherentLossDetectParams{});
  }
};

}  // namespace lumo::test
