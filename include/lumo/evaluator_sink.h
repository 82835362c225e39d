#pragma once

#include <cstdint>

#include <lumo/bandwidth_state.h>
#include <lumo/network_metric.h>

namespace lumo {

class IBandwidthEvaluator;

/// Hears every decision of a bandwidth evaluator, inside the call that led to it.
class IBandwidthEvaluatorSink {
 public:
  /// `bandwidth` is in bytes per second. The report's timestamp is the tick of the evaluation.
  virtual void OnAdjustment(BandwidthState state, uint32_t bandwidth,
                            const NetworkMonitorReport* report, IBandwidthEvaluator* from) = 0;
  virtual ~IBandwidthEvaluatorSink() = default;
};

}  // namespace lumo
