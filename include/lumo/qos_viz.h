#pragma once

#include <lumo/evaluator_sink.h>
#include <lumo/export.h>
#include <lumo/network_monitor.h>

namespace lumo {

/// Added to the sinks of monitors and of an evaluator, writes their results into the trace, at its
/// most detailed level, for tools to plot. It takes no lock.
class IQoSViz : public IBandwidthEvaluatorSink, public INetworkMonitorSink {
 public:
  using IBandwidthEvaluatorSink::OnAdjustment;
  using INetworkMonitorSink::OnAdjustment;

  /// A "[METRICS]" line for each figure of each result. On at first.
  virtual void EnableMetrics(bool enable) = 0;

  /// An "[EVENTS]" line for each change of state. On at first.
  virtual void EnableEvents(bool enable) = 0;
};

/// The caller owns the writer, and takes it off whatever it listens to before it destroys it.
LUMO_API IQoSViz* CreateQoSViz();

/// Does nothing for null.
LUMO_API void DestroyQoSViz(IQoSViz* viz);

}  // namespace lumo
