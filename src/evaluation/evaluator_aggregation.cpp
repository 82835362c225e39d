// How the evaluator folds the results of its monitors into one report and one state.

#include <algorithm>

#include "evaluation/bandwidth_evaluator.h"
#include "foundations/arithmetic.h"
#include "foundations/state_masks.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// A monitor that has been silent this long no longer speaks for the path.
constexpr uint32_t kReportLifetimeMs = 2000;

/// On TCP, a flow with more than this share of the send rate speaks for all.
constexpr double kMainFlowShare = 0.8;

/// On UDP, a flow or the path suffers loss from here on.
constexpr float kSufferingLoss = 0.1f;

/// The one most urgent finding; a downgrade keeps its causes.
BandwidthState ToCompositeState(BandwidthState state) {
  for (const BandwidthState downgrade : {BANDWIDTH_DRAIN, BANDWIDTH_BLOCK, BANDWIDTH_DOWN}) {
    if (state & downgrade) return downgrade | (state & kDowngradeCauses);
  }
  for (const BandwidthState finding : {BANDWIDTH_LOSS_RATE_INC, BANDWIDTH_RTT_INC, BANDWIDTH_UP}) {
    if (state & finding) return finding;
  }
  return BANDWIDTH_HOLD;
}

}  // namespace

/// The fresh monitors, taken together.
struct CBandwidthEvaluator::MonitorTotals {
  uint32_t count = 0;
  uint32_t recvRate = 0;
  uint32_t sendRate = 0;
  uint64_t pktRate = 0;
  uint32_t maxSendRate = 0;
  uint32_t maxPktRate = 0;
  uint32_t maxQdelayMs = 0;
  uint32_t maxRttMs = 0;
  BandwidthState state = BANDWIDTH_HOLD;      ///< Every bit that any of them has set.
  BandwidthState mainState = BANDWIDTH_HOLD;  ///< Of the first among those that send the most.
  bool allUp = true;

  void Add(const MonitorReportEntry& entry) {
    const Report& report = entry.report;
    ++count;
    recvRate = SaturatingAdd(recvRate, report.recvRate);
    sendRate = SaturatingAdd(sendRate, report.sendRate);
    pktRate += report.pktRate;
    if (report.sendRate > maxSendRate) {
      maxSendRate = report.sendRate;
      mainState = entry.state;
    }
    maxPktRate = std::max(maxPktRate, report.pktRate);
    maxQdelayMs = std::max(maxQdelayMs, report.qdelay);
    maxRttMs = std::max(maxRttMs, report.rtt);
    state |= entry.state;
    allUp = allUp && (entry.state & BANDWIDTH_UP);
  }
};

bool MonitorReportEntry::IsFresh(uint32_t nowMs) const {
  return reported || !lastReport.overtime_mills(nowMs, kReportLifetimeMs);
}

void CBandwidthEvaluator::GetAggregateMetricsAndState(uint32_t nowMs, Report& report,
                                                      BandwidthState& state) {
  MonitorTotals totals = SumFreshMonitors(nowMs);
  report.recvRate = totals.recvRate;
  report.sendRate = totals.sendRate;
  report.qdelay = totals.maxQdelayMs;
  report.rtt = totals.maxRttMs;
  AverageLoss(nowMs, totals, report);

  if (m_agreedUpspeeding && !totals.allUp) totals.state &= ~BANDWIDTH_UP;
  state = ToCompositeState(m_isUdp ? WeighUdpMonitors(nowMs, totals, report.smoothedLossRate)
                                   : WeighTcpMonitors(totals));
  if (m_isUdp && !IsLossyLink()) state = CheckLossRollback(state, report);
  StartNextRound(state);
}

CBandwidthEvaluator::MonitorTotals CBandwidthEvaluator::SumFreshMonitors(uint32_t nowMs) const {
  MonitorTotals totals;
  for (const MonitorReportEntry& entry : m_monitors) {
    if (entry.IsFresh(nowMs)) {
      totals.Add(entry);
    } else {
      LUMO_TRACE(Detail, "CBandwidthEvaluator::GetAggregateMetricsAndState"
                             << ", skip outdated monitor = " << entry.monitor);
    }
  }
  return totals;
}

/// Each monitor weighs by its share of the packets, or all alike when none knows its packet rate.
void CBandwidthEvaluator::AverageLoss(uint32_t nowMs, const MonitorTotals& totals,
                                      Report& report) const {
  const bool byPackets = totals.pktRate != 0;
  float loss = 0;
  float smoothedLoss = 0;
  for (const MonitorReportEntry& entry : m_monitors) {
    if (!entry.IsFresh(nowMs)) continue;
    const float weight =
        byPackets ? static_cast<float>(entry.report.pktRate) / static_cast<float>(totals.pktRate)
                  : 1;
    loss += weight * entry.report.lossRate;
    smoothedLoss += weight * entry.report.smoothedLossRate;
  }
  const float totalWeight = byPackets ? 1 : static_cast<float>(totals.count);
  report.lossRate = ClampRatio(loss / totalWeight);
  report.smoothedLossRate = ClampRatio(smoothedLoss / totalWeight);
}

BandwidthState CBandwidthEvaluator::WeighUdpMonitors(uint32_t nowMs, const MonitorTotals& totals,
                                                     float weightedLoss) const {
  const bool lossCongestion = (totals.state & LOSS_TRIGGER) && (totals.state & kDowngrading);
  if (lossCongestion && IsWeightedLossNoCongestion(nowMs, totals, weightedLoss)) {
    return totals.state & ~(BANDWIDTH_DOWN | BANDWIDTH_BLOCK);
  }
  return totals.state;
}

BandwidthState CBandwidthEvaluator::WeighTcpMonitors(const MonitorTotals& totals) const {
  const bool hasMainFlow = totals.maxSendRate > Scale(totals.sendRate, kMainFlowShare);
  const bool disputedUp = totals.state != totals.mainState && (totals.state & BANDWIDTH_UP);
  if (m_agreedUpspeeding || !hasMainFlow || !disputedUp) return totals.state;

  LUMO_TRACE(Debug, "CBandwidthEvaluator::GetAggregateMetricsAndState"
                        << ", use main state instead of composite state for tcp"
                        << ", composite state = " << BandwidthStateToString(totals.state)
                        << ", main state = " << BandwidthStateToString(totals.mainState)
                        << ", totalSendRate = " << totals.sendRate << ", maxSendRate="
                        << totals.maxSendRate << ", totalPktRate = " << totals.pktRate
                        << ", maxPktRate = " << totals.maxPktRate);
  return totals.mainState;
}

/// Heavy loss on a small flow is no congestion while the largest flow, and the whole, do well.
bool CBandwidthEvaluator::IsWeightedLossNoCongestion(uint32_t nowMs, const MonitorTotals& totals,
                                                     float weightedLoss) const {
  if (totals.count <= 1 || totals.maxPktRate == 0 || weightedLoss >= kSufferingLoss) return false;

  bool anySuffers = false;
  bool largestSuffers = false;
  for (const MonitorReportEntry& entry : m_monitors) {
    if (entry.IsFresh(nowMs) && (entry.state & kDowngrading) &&
        entry.report.smoothedLossRate > kSufferingLoss) {
      anySuffers = true;
      if (entry.report.pktRate == totals.maxPktRate) largestSuffers = true;
    }
  }
  if (!anySuffers || largestSuffers) return false;

  LUMO_TRACE(Info,
             "CBandwidthEvaluator::IsWeightedLossNoCongestion, balance loss rate is not enough, "
             "skip all , weightedLossRate = "
                 << weightedLoss << ", maxTrafficSufferLoss = " << largestSuffers);
  return true;
}

BandwidthState CBandwidthEvaluator::CheckLossRollback(BandwidthState state, const Report& report) {
  using Action = CUDPLossRollback::Action;
  const Action action = m_lossRollback.Process(m_probeTrigger.IsProbing(), report.lossRate,
                                               report.recvRate, m_bandwidth, state);
  if (action == Action::Rollback) return BANDWIDTH_DOWN | ROLLBACK_TRIGGER;
  return action == Action::Hold ? state & ~BANDWIDTH_UP : state;
}

/// What the monitors have seen so far belongs to the bandwidth that is about to change.
void CBandwidthEvaluator::StartNextRound(BandwidthState state) {
  for (MonitorReportEntry& entry : m_monitors) entry.reported = false;
  if (!(state & kAdjusting)) return;

  // A monitor may add or remove monitors, itself included, while it is reset.
  for (size_t i = 0; i < m_monitors.size();) {
    INetworkMonitor* const monitor = m_monitors[i].monitor;
    monitor->Reset(state);
    if (i < m_monitors.size() && m_monitors[i].monitor == monitor) ++i;
  }
}

}  // namespace lumo
