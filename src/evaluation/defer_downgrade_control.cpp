/*
 * Lowers the bandwidth in steps at first, and later holds it for a while when a large drop is
 * asked for. SHIFT_INIT hands each downgrade to m_shiftControl until that is at its bottom.
 * SHIFT_WAITING still passes small drops on, but a large one starts DEFER_WAITING, which returns
 * to SHIFT_WAITING when it ends or times out. UpdateMetrics has to run before
 * GetBandwidthEstimation in each round, as a deferral starts from the latest receive rate. There
 * is no timer, so a deferral can end only during a call.
 */
#include "evaluation/defer_downgrade_control.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// A drop of this much is deferred,
constexpr uint32_t kDeferThresholdBps = 300'000;
/// for this long,
constexpr uint32_t kMinDeferralMs = 5000;
/// and ends at this share of the best receive rate.
constexpr double kSettleRatio = 0.95;
/// The rates of a deferral that no downgrade has ended by now say nothing about the path any more.
constexpr uint32_t kDeferralTimeoutMs = 60'000;

}  // namespace

void CDeferDowngradeControl::SetLogPrefix(const std::string& prefix) {
  CDowngradeControl::SetLogPrefix(prefix);
  m_shiftControl.SetLogPrefix(prefix);
}

// Always true during a deferral, since only a call to GetBandwidthEstimation can end it. The shift
// control is not asked then, so it does not see that round trip time.
bool CDeferDowngradeControl::IsTimeToShift(uint32_t nowMs, uint32_t rttMs) {
  return m_state == DEFER_WAITING || m_shiftControl.IsTimeToShift(nowMs, rttMs);
}

// Only the state goes back. The level in m_shiftControl is left as it is and falls with time.
void CDeferDowngradeControl::Reset() {
  if (m_state == SHIFT_INIT) return;
  m_state = SHIFT_INIT;
  LUMO_TRACE(Info, "CDeferDowngradeControl::Reset, SHIFT_INIT");
}

void CDeferDowngradeControl::UpdateMetrics(const NetworkMonitorReport& report) {
  m_lastRecvRate = report.recvRate;
  if (m_state == DEFER_WAITING) m_bestRecvRate = std::max(m_bestRecvRate, report.recvRate);
}

uint32_t CDeferDowngradeControl::GetBandwidthEstimation(uint32_t nowMs, uint32_t bandwidth,
                                                        uint32_t target) {
  const uint32_t estimate = Handle(nowMs, bandwidth, target);
  LUMO_TRACE(Info, "CDeferDowngradeControl::GetBandwidthEstimation, preBandwidth = "
                       << BytesToBits(bandwidth) << ", bandwidth = " << BytesToBits(target)
                       << ", target = " << BytesToBits(estimate));
  return estimate;
}

// Goes by the state in which the latest estimate was made, not the current one, so the step that
// ended a deferral is still reported after the return to SHIFT_WAITING.
DowngradeShiftInfo CDeferDowngradeControl::GetShiftInfo() const {
  if (m_estimateState != DEFER_WAITING) return m_shiftControl.GetShiftInfo();
  return {.timeGap = m_timeGapMs, .bandwidthStep = BytesToBits(m_bandwidthStep), .shiftLevel = 1};
}

bool CDeferDowngradeControl::IsAtBottom() const {
  return m_state != DEFER_WAITING && m_shiftControl.IsAtBottom();
}

uint32_t CDeferDowngradeControl::Handle(uint32_t nowMs, uint32_t bandwidth, uint32_t target) {
  if (m_state == SHIFT_INIT) return HandleShiftInit(nowMs, bandwidth, target);
  if (m_state == SHIFT_WAITING) return HandleShiftWaiting(nowMs, bandwidth, target);
  return HandleDeferWaiting(nowMs, bandwidth, target);
}

uint32_t CDeferDowngradeControl::HandleShiftInit(uint32_t nowMs, uint32_t bandwidth,
                                                 uint32_t target) {
  const uint32_t estimate = Shift(nowMs, bandwidth, target);
  // The shift that reaches the bottom is still returned; deferring becomes possible from the next
  // call on.
  if (m_shiftControl.IsAtBottom()) {
    LUMO_TRACE(Info, "CDeferDowngradeControl::HandleShiftInit, SHIFT_MODE -> SHIFT_WAITING");
    m_state = SHIFT_WAITING;
  }
  return estimate;
}

uint32_t CDeferDowngradeControl::HandleShiftWaiting(uint32_t nowMs, uint32_t bandwidth,
                                                    uint32_t target) {
  // The threshold is 37,500 bytes per second, and a drop of exactly that is deferred. A target
  // above the bandwidth saturates to 0 and goes to the shift control, which returns it unchanged.
  if (SaturatingSub(bandwidth, target) < BitsToBytes(kDeferThresholdBps)) {
    return Shift(nowMs, bandwidth, target);
  }

  LUMO_TRACE(Info, "CDeferDowngradeControl::HandleShiftWaiting, SHIFT_WAITING -> DEFER_WAITING"
                       << ", bandwidth = " << BytesToBits(target)
                       << ", preBandwidth = " << BytesToBits(bandwidth));
  m_state = DEFER_WAITING;
  m_deferStartMs = nowMs;
  LUMO_TRACE(Info, "CDeferDowngradeControl::HandleShiftWaiting, add receive rate = "
                       << BytesToBits(m_lastRecvRate));
  // Overwrites the best rate of any earlier deferral.
  m_bestRecvRate = m_lastRecvRate;
  return bandwidth;
}

uint32_t CDeferDowngradeControl::HandleDeferWaiting(uint32_t nowMs, uint32_t bandwidth,
                                                    uint32_t target) {
  // Nothing to lower for now. The deferral goes on, and its time limits are not looked at in this
  // call.
  if (target >= bandwidth) return bandwidth;

  // Unsigned subtraction stays right when the millisecond clock wraps around.
  const uint32_t deferredMs = nowMs - m_deferStartMs;
  if (deferredMs >= kDeferralTimeoutMs) {
    LUMO_TRACE(Info,
               "CDeferDowngradeControl::HandleDeferWaiting, defer downgrade timeout, "
               "DEFER_WAITING -> SHIFT_WAITING");
    // Set before the call, as Shift records m_state with its estimate. The drop is judged afresh,
    // so a large one starts a new deferral and holds the bandwidth again.
    m_state = SHIFT_WAITING;
    return HandleShiftWaiting(nowMs, bandwidth, target);
  }

  LUMO_TRACE(Info, "CDeferDowngradeControl::HandleDeferWaiting, add recvrate = "
                       << BytesToBits(m_lastRecvRate));
  if (deferredMs < kMinDeferralMs) return bandwidth;

  LUMO_TRACE(Info,
             "CDeferDowngradeControl::HandleDeferWaiting, defer downgrade ends, "
             "DEFER_WAITING -> SHIFT_WAITING");
  // With a best rate of 200,000 and a target of 120,000 this gives 190,000. The target counts when
  // no better rate was seen.
  const uint32_t estimate = Scale(std::max(m_bestRecvRate, target), kSettleRatio);
  // Must come before the state changes, so that GetShiftInfo can tell that this estimate ended a
  // deferral.
  RecordEstimate(nowMs, bandwidth, estimate);
  m_state = SHIFT_WAITING;
  return estimate;
}

uint32_t CDeferDowngradeControl::Shift(uint32_t nowMs, uint32_t bandwidth, uint32_t target) {
  const uint32_t estimate = m_shiftControl.GetBandwidthEstimation(nowMs, bandwidth, target);
  RecordEstimate(nowMs, bandwidth, estimate);
  return estimate;
}

void CDeferDowngradeControl::RecordEstimate(uint32_t nowMs, uint32_t bandwidth, uint32_t estimate) {
  m_estimateState = m_state;
  // Only a real drop counts as a shift; otherwise step, gap and time stay those of the last one.
  if (estimate >= bandwidth) return;
  m_bandwidthStep = bandwidth - estimate;
  // The first shift has none before it, so its gap is 0.
  m_timeGapMs = nowMs - m_lastShiftMs.value_or(nowMs);
  m_lastShiftMs = nowMs;
}

}  // namespace lumo
