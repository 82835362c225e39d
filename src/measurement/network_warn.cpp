/*
 * Turns bandwidth adjustments into warnings through a small state machine. Each adjustment that
 * carries a report sets the clock, NextState picks the following state from the two thresholds,
 * and Enter makes the change and tells the sinks. A low bandwidth has to last through a watching
 * state before it counts as bad or broken. Time comes from the report timestamps alone, so nothing
 * changes between adjustments.
 */
#include <algorithm>
#include <optional>

#include <lumo/network_warn.h>

#include "foundations/arithmetic.h"
#include "foundations/sink_set.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// The ST_PRE states watch whether a low bandwidth lasts.
enum WarnState : uint32_t {
  ST_INIT = 0,
  ST_PRE_BAD = 1,
  ST_BAD = 2,
  ST_PRE_BREAK = 3,
  ST_BREAK = 4,
};

// Indexed by WarnState, so the order has to follow the values of the enumerators.
constexpr const char* kStateTexts[] = {"ST_INIT", "ST_PRE_BAD", "ST_BAD", "ST_PRE_BREAK",
                                       "ST_BREAK"};

/// A bandwidth in bytes per second, and for how long it may be that low.
struct Threshold {
  uint32_t bandwidth;
  int32_t durationMs;
};

constexpr Threshold kDefaultYellow = {31'250, 6000};
constexpr Threshold kDefaultRed = {15'360, 6000};

// Leaving ST_PRE_BAD yields a warning either way, while coming back to ST_BAD from ST_PRE_BREAK
// yields none.
std::optional<NetworkWarnLevel> WarningFor(WarnState from, WarnState to) {
  if (from == ST_PRE_BAD) return to == ST_BAD ? NetworkWarnLevel::Bad : NetworkWarnLevel::Recovered;
  if (to == ST_BREAK) return NetworkWarnLevel::Broken;
  return std::nullopt;
}

class CNetworkWarn final : public INetworkWarn {
 public:
  void OnAdjustment(BandwidthState state, uint32_t bandwidth, const NetworkMonitorReport* report,
                    IBandwidthEvaluator* from) override;
  bool AddSink(INetworkWarnSink* sink) override { return m_sinks.Add(sink); }
  bool RemoveSink(INetworkWarnSink* sink) override { return m_sinks.Remove(sink); }
  void SetThresholds(uint32_t yellowThreshold, uint32_t yellowDurationMs, uint32_t redThreshold,
                     uint32_t redDurationMs) override;
  void SetLogPrefix(const std::string& prefix) override { m_logPrefix = prefix; }

 private:
  // A report older than the start of the watch counts as 0 ms rather than as a negative time.
  int32_t WatchedMs() const { return std::max(WrappingDiff(m_tickNow, m_watchTickStart), 0); }
  WarnState NextState(BandwidthState state, uint32_t bandwidth) const;
  void Enter(WarnState next);

  Threshold m_yellow = kDefaultYellow;
  Threshold m_red = kDefaultRed;
  uint32_t m_tickNow = 0;
  uint32_t m_watchTickStart = 0;
  WarnState m_state = ST_INIT;
  SinkSet<INetworkWarnSink> m_sinks;
  std::string m_logPrefix;
};

void CNetworkWarn::SetThresholds(uint32_t yellowThreshold, uint32_t yellowDurationMs,
                                 uint32_t redThreshold, uint32_t redDurationMs) {
  // The state and a running watch stay as they are, so the next adjustment holds the time already
  // watched against the new duration.
  m_yellow = {yellowThreshold, static_cast<int32_t>(yellowDurationMs)};
  m_red = {redThreshold, static_cast<int32_t>(redDurationMs)};
}

void CNetworkWarn::OnAdjustment(BandwidthState state, uint32_t bandwidth,
                                const NetworkMonitorReport* report, IBandwidthEvaluator* /*from*/) {
  if (report == nullptr) return;
  m_tickNow = report->timestamp;
  LUMO_TRACE(Detail, "CNetworkWarn::OnAdjustment, m_tickNow = "
                         << m_tickNow << ", m_watchTickStart = " << m_watchTickStart
                         << ", diff = " << WatchedMs() << ", m_state = " << m_state
                         << ", nBandwidth = " << bandwidth << ", m_yellow_threshold = "
                         << m_yellow.bandwidth << ", m_red_threshold = " << m_red.bandwidth);
  if (const WarnState next = NextState(state, bandwidth); next != m_state) Enter(next);
}

WarnState CNetworkWarn::NextState(BandwidthState state, uint32_t bandwidth) const {
  // Bandwidth equal to a threshold counts as low: by default 31,250 is low and 31,251 is not.
  const bool aboveYellow = bandwidth > m_yellow.bandwidth;
  const bool aboveRed = bandwidth > m_red.bandwidth;
  const bool mending = aboveRed || (state & BANDWIDTH_UP);
  switch (m_state) {
    case ST_INIT:
      return aboveYellow ? ST_INIT : ST_PRE_BAD;
    case ST_PRE_BAD:
      if (aboveYellow) return ST_INIT;
      // The limit itself is not enough: a watch begun at 10,000 with 6000 ms to last still holds
      // at 16,000 and ends at 16,001.
      return WatchedMs() > m_yellow.durationMs ? ST_BAD : ST_PRE_BAD;
    case ST_BAD:
      // Recovery takes two adjustments above yellow, one to get here and one to go on to ST_INIT.
      if (aboveYellow) return ST_PRE_BAD;
      return aboveRed ? ST_BAD : ST_PRE_BREAK;
    case ST_PRE_BREAK:
      if (mending) return ST_BAD;
      return WatchedMs() > m_red.durationMs ? ST_BREAK : ST_PRE_BREAK;
    case ST_BREAK:
      break;
  }
  // The way out of ST_BREAK starts a new watch, so a relapse has to last the full red duration
  // again.
  return mending ? ST_PRE_BREAK : ST_BREAK;
}

void CNetworkWarn::Enter(WarnState next) {
  LUMO_TRACE(Info,
             "CNetworkWarn::OnAdjustment, " << kStateTexts[m_state] << " -> " << kStateTexts[next]);
  // This needs the state being left, so it has to come before the assignment to m_state.
  const std::optional<NetworkWarnLevel> warning = WarningFor(m_state, next);
  m_state = next;
  if (next == ST_PRE_BAD || next == ST_PRE_BREAK) m_watchTickStart = m_tickNow;
  if (warning) m_sinks.ForEach([&](INetworkWarnSink& sink) { sink.OnNetworkWarn(*warning); });
}

}  // namespace

INetworkWarn* CreateNetworkWarn() { return new CNetworkWarn; }

void DestroyNetworkWarn(INetworkWarn* warn) { delete warn; }

}  // namespace lumo
