/*
 * Gathers monitor results and turns them into bandwidth decisions. OnAdjustment stores each result
 * in its monitor's entry, and Evaluate runs once the round is complete, an immediate downgrade
 * arrives or the interval has run out. Evaluate then folds the entries into m_state, moves
 * m_bandwidth and hands the delay controller's figure to Adjustment. A call without a monitor
 * takes a second path that lets the delay controller act on silence. Both paths measure the
 * interval from m_lastAdjustment.
 */
#include "evaluation/bandwidth_evaluator.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/build_info.h"
#include "foundations/state_masks.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

constexpr uint32_t kDefaultInitBandwidth = 184'320;

// How many floors the oscillation damper divides a band into.
constexpr uint32_t kMaxFloorCount = 6;
constexpr uint32_t kMinFloorCount = 2;

// The transport picks the kind of damper, while both kinds get the same bounds of 6 and 2 floors.
std::unique_ptr<COscillationDamper> MakeDamper(bool isUdp) {
  if (isUdp) return std::make_unique<CExpopartitionDamper>(kMaxFloorCount, kMinFloorCount);
  return std::make_unique<CEquipartitionDamper>(kMaxFloorCount, kMinFloorCount);
}

}  // namespace

// The caller owns the result and gives it back to DestroyBandwidthEvaluator. Any connection type
// other than Udp gets the TCP behavior.
IBandwidthEvaluator* CreateBandwidthEvaluator(ConnectionType connectionType, uint32_t initBandwidth,
                                              AdjustmentPolicy policy) {
  LUMO_TRACE_BARE(Info, "CreateBandwidthEvaluator, policy = "
                            << AdjustmentPolicyToString(policy)
                            << ", connectionType = " << connectionType << ", ver= " << g_lumoVersion
                            << ", tag= " << kBuildInfo.number << ", commit: " << kBuildInfo.commit
                            << " build-date: = " << kBuildInfo.date
                            << " branch:" << kBuildInfo.branch);
  return new CBandwidthEvaluator(connectionType == ConnectionType::Udp, initBandwidth, policy);
}

// Null is allowed, as delete ignores it. Destruction does not call RemoveSink, so monitors that
// still report here must be removed first.
void DestroyBandwidthEvaluator(IBandwidthEvaluator* evaluator) { delete evaluator; }

CBandwidthEvaluator::CBandwidthEvaluator(bool isUdp, uint32_t initBandwidth,
                                         AdjustmentPolicy policy)
    : m_isUdp(isUdp),
      m_bandwidth(initBandwidth != 0 ? initBandwidth : kDefaultInitBandwidth),
      m_damper(MakeDamper(isUdp)) {
  // The starting value did not pass through SetBandwidth, so the statistics have to be told of it
  // here.
  m_changeStats.SetCurrentBandwidth(m_bandwidth);
  SetAdjustmentPolicy(policy);
}

// The order counts: null stops first, a duplicate stops before a second AddSink, and the entry
// exists before the monitor can report to it.
bool CBandwidthEvaluator::AddMonitor(INetworkMonitor* monitor) {
  return monitor != nullptr && AddMonitorReport(monitor) && monitor->AddSink(this);
}

// Returns false for a monitor that was never added, null included. Once erased, an entry can no
// longer hold up a round.
bool CBandwidthEvaluator::RemoveMonitor(INetworkMonitor* monitor) {
  const auto entry = std::ranges::find(m_monitors, monitor, &MonitorReportEntry::monitor);
  if (entry == m_monitors.end()) return false;
  m_monitors.erase(entry);
  return monitor->RemoveSink(this);
}

// With no monitors this is true, as all_of is on an empty range.
bool CBandwidthEvaluator::AreAllMonitorsReported() {
  return std::ranges::all_of(m_monitors, &MonitorReportEntry::reported);
}

void CBandwidthEvaluator::OnAdjustment(uint32_t nowMs, BandwidthState state,
                                       const NetworkMonitorReport* report, INetworkMonitor* from) {
  if (!m_lastAdjustment.started()) {
    m_lastAdjustment.start(nowMs);
    // The initial bandwidth is held to the range only now, as the range is configured after it.
    SetBandwidth(m_bandwidth);
  }

  if (from == nullptr) {
    OnMissingFeedback(nowMs);
  } else if (report != nullptr) {
    OnMonitorReport(nowMs, state, *report, from);
  }
}

bool CBandwidthEvaluator::AddMonitorReport(INetworkMonitor* monitor) {
  if (std::ranges::count(m_monitors, monitor, &MonitorReportEntry::monitor) != 0) {
    LUMO_TRACE(Warning, "CBandwidthEvaluator::AddMonitorReport, the monitor ["
                            << monitor << "] already be registered in the list");
    return false;
  }
  m_monitors.push_back({.monitor = monitor});
  return true;
}

// One report leads to an evaluation when it completes the round, when it comes after the interval
// has run out, or when it is an immediate downgrade. The interval is checked only as a report
// arrives: with two monitors, if one falls silent, the other's first report after 600 ms evaluates
// alone.
void CBandwidthEvaluator::OnMonitorReport(uint32_t nowMs, BandwidthState state,
                                          const Report& report, INetworkMonitor* monitor) {
  // Started before the lookup, so even a report from an unknown monitor ends the silence that
  // OnMissingFeedback measures.
  m_lastReport.start(nowMs);
  if (!UpdateReport(nowMs, state, report, monitor)) {
    LUMO_TRACE(Warning,
               "CBandwidthEvaluator::OnAdjustment, Adjustment from unknown network monitor");
    return;
  }

  const bool immediate = m_immediateDowngrade && (state & kDowngrading);
  if (immediate || AreAllMonitorsReported() ||
      m_lastAdjustment.overtime_mills(nowMs, m_adjustIntervalMs)) {
    Evaluate(nowMs);
  }
}

// The entry keeps just the latest result: a monitor that reports twice in a round leaves only its
// second report.
bool CBandwidthEvaluator::UpdateReport(uint32_t nowMs, BandwidthState state, const Report& report,
                                       INetworkMonitor* monitor) {
  const auto entry = std::ranges::find(m_monitors, monitor, &MonitorReportEntry::monitor);
  if (entry == m_monitors.end()) return false;

  LUMO_TRACE(Detail, "CBandwidthEvaluator::UpdateReport, monitor = "
                         << monitor << ", state = " << BandwidthStateToString(state));
  entry->reported = true;
  entry->state = state;
  entry->report = report;
  entry->lastReport.start(nowMs);
  return true;
}

void CBandwidthEvaluator::Evaluate(uint32_t nowMs) {
  // Read before the decision, so that UpdatePacingState can tell what probing was like beforehand.
  const bool wasProbing = m_probeTrigger.IsProbing();
  Report report;
  GetAggregateMetricsAndState(nowMs, report, m_state);
  LUMO_TRACE(Debug, "CBandwidthEvaluator::OnAdjustment, compositeState = "
                        << BandwidthStateToString(m_state));

  // Must come before AdjustBandwidth, as a downgrade there may rely on the receive rate of this
  // very report.
  m_downgradeControl->UpdateMetrics(report);
  AdjustBandwidth(nowMs, m_state, report);
  if (m_sendBlockCount > 0) m_sendRateStats.Push(InputRate(report));
  UpdatePacingState(nowMs, wasProbing, report.lossRate);

  // This figure goes to Adjustment but not into m_bandwidth, so the next evaluation starts from
  // the undelayed value.
  const uint32_t bandwidth =
      m_delayController.Update(/*silenceSec=*/0, &report, m_bandwidth, m_minBandwidth, m_state);
  m_lastAdjustment.start(nowMs);
  Adjustment(nowMs, m_state, bandwidth, report);
}

/// This is no evaluation: the bandwidth stays, and the adjust interval does not start over.
void CBandwidthEvaluator::OnMissingFeedback(uint32_t nowMs) {
  if (!m_delayController.ActsOnSilence()) return;
  if (!m_lastAdjustment.overtime_mills(nowMs, m_adjustIntervalMs)) return;

  const float silenceSec = static_cast<float>(m_lastReport.elapsed_mills(nowMs)) / kMsPerSecond;
  // The null report marks the silence. State and bandwidth are those of the last evaluation.
  const uint32_t bandwidth =
      m_delayController.Update(silenceSec, nullptr, m_bandwidth, m_minBandwidth, m_state);
  Adjustment(nowMs, m_state, bandwidth, m_delayController.LastReport());
}

/// Every change of the bandwidth goes through here, so that none can leave the range.
void CBandwidthEvaluator::SetBandwidth(uint32_t bandwidth) {
  m_bandwidth = InRange(bandwidth);
  m_changeStats.SetCurrentBandwidth(m_bandwidth);
}

/// The maximum prevails over a higher minimum. Neither is ever 0.
uint32_t CBandwidthEvaluator::InRange(uint32_t bandwidth) const {
  // Not std::clamp, which is undefined when the minimum exceeds the maximum. By default 10,000
  // becomes 15,360 and 500,000 becomes 460,800.
  return std::min(std::max(bandwidth, m_minBandwidth), m_maxBandwidth);
}

// A total set from outside prevails over the monitors' own figure; 0 means that none is set.
uint32_t CBandwidthEvaluator::InputRate(const Report& report) const {
  return m_totalSendRate != 0 ? m_totalSendRate : report.sendRate;
}

}  // namespace lumo
