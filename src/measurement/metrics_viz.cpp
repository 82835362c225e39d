/*
 * Writes the results of monitors and evaluators to the trace, as metric lines for numbers and
 * event lines for changes of state. Each overload of OnAdjustment passes its own series to the
 * shared TrackState, which compares the new state with the last one and writes an event only when
 * they differ. Metrics and events have separate switches, and the states are tracked even while
 * events are off.
 */
#include <lumo/qos_viz.h>

#include "foundations/arithmetic.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// In a metric line's place for a time, leaves it to whoever reads the line.
constexpr int32_t kNoTimestamp = -1;

/// The results of all monitors, or of all evaluators: their names in a line, and their last state.
struct Series {
  const char* idPrefix;
  const char* stateName;
  BandwidthState lastState = BANDWIDTH_HOLD;
  // The length of the current run of `lastState`, logged by the event that ends the run.
  int32_t repeatCount = 0;
};

class CMetricsViz final : public IQoSViz {
 public:
  void OnAdjustment(BandwidthState state, uint32_t bandwidth, const NetworkMonitorReport* report,
                    IBandwidthEvaluator* from) override;
  void OnAdjustment(uint32_t nowMs, BandwidthState state, const NetworkMonitorReport* report,
                    INetworkMonitor* from) override;
  void EnableMetrics(bool enable) override { m_metricsEnabled = enable; }
  void EnableEvents(bool enable) override { m_eventsEnabled = enable; }

 private:
  template <typename Value>
  void WriteMetric(const Series& series, const void* from, const char* name, Value value) const;
  void WriteEvent(const Series& series, const void* from, BandwidthState state) const;
  void TrackState(Series& series, const void* from, BandwidthState state);

  // One series serves every monitor that reports here, so two monitors that alternate between
  // different states cause an event at each switch.
  Series m_link{"qos.linkid_", "link_state"};
  Series m_group{"qos.groupid_", "group_state"};
  bool m_metricsEnabled = true;
  bool m_eventsEnabled = true;
};

void CMetricsViz::OnAdjustment(BandwidthState state, uint32_t bandwidth,
                               const NetworkMonitorReport* /*report*/, IBandwidthEvaluator* from) {
  TrackState(m_group, from, state);
  WriteMetric(m_group, from, "internal.evalbw", BytesToBits(bandwidth));
}

void CMetricsViz::OnAdjustment(uint32_t /*nowMs*/, BandwidthState state,
                               const NetworkMonitorReport* report, INetworkMonitor* from) {
  // Without a report the figures are left out, but the state still counts.
  if (report != nullptr) {
    WriteMetric(m_link, from, "network.rtt", report->rtt);
    WriteMetric(m_link, from, "network.qdelay", report->qdelay);
    WriteMetric(m_link, from, "network.lossrate", report->lossRate);
    WriteMetric(m_link, from, "network.sendrate", BytesToBits(report->sendRate));
    WriteMetric(m_link, from, "network.recvrate", BytesToBits(report->recvRate));
  }
  TrackState(m_link, from, state);
}

void CMetricsViz::TrackState(Series& series, const void* from, BandwidthState state) {
  if (state != series.lastState) {
    // The event has to be written before the series is updated, because it reads the old state and
    // its count. After UP, UP, DOWN the second event says that the last state was UP with a count
    // of 2.
    WriteEvent(series, from, state);
    series.lastState = state;
    series.repeatCount = 0;
  }
  series.repeatCount = SaturatingAdd(series.repeatCount, 1);
}

template <typename Value>
void CMetricsViz::WriteMetric(const Series& series, const void* from, const char* name,
                              Value value) const {
  if (!m_metricsEnabled) return;
  // The address of the source is part of the name, which keeps the lines of different objects
  // apart.
  LUMO_TRACE_BARE(Detail, "[METRICS] - " << series.idPrefix << from << "." << name << " " << value
                                         << " " << kNoTimestamp);
}

void CMetricsViz::WriteEvent(const Series& series, const void* from, BandwidthState state) const {
  if (!m_eventsEnabled) return;
  LUMO_TRACE_BARE(Detail, R"([EVENTS] - { "what":")"
                              << BandwidthStateToString(state) << R"(", "tags":")"
                              << series.idPrefix << from << "." << series.stateName << "."
                              << BandwidthStateToString(state) << R"(", "data":"last state = )"
                              << BandwidthStateToString(series.lastState)
                              << ", cnt = " << series.repeatCount << R"(" })");
}

}  // namespace

// The caller owns the object and has to hand it back to DestroyQoSViz.
IQoSViz* CreateQoSViz() { return new CMetricsViz; }

void DestroyQoSViz(IQoSViz* viz) { delete viz; }

}  // namespace lumo
