/*
 * Spreads a downgrade over several shifts, each of which covers a larger share of what is left to
 * the target. The level rises by one with each shift and falls with the time between them; at the
 * top level a shift goes all the way. IsTimeToShift spaces the shifts, and GetBandwidthEstimation
 * makes them.
 */
#include "evaluation/downgrade_shift_control.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// A shift waits for a round trip, but no longer than this.
constexpr uint32_t kMaxShiftWaitMs = 600;

/// Each such time without a shift takes one level back.
constexpr uint32_t kLevelDecayMs = 4000;

// Shifting a 32-bit value by 32 or more is undefined, so such counts give 0 directly.
constexpr uint32_t Halve(uint32_t value, uint32_t times) {
  return times < std::numeric_limits<uint32_t>::digits ? value >> times : 0;
}

}  // namespace

bool CDowngradeShiftControl::IsTimeToShift(uint32_t nowMs, uint32_t rttMs) {
  if (m_shiftCnt <= 1) return true;
  // The wait uses the round trip time given in the previous call and stores the new one for the
  // next.
  const uint32_t waitMs = std::min(std::exchange(m_lastRttMs, rttMs), kMaxShiftWaitMs);
  return !m_lastShiftMs || nowMs - *m_lastShiftMs >= waitMs;
}

uint32_t CDowngradeShiftControl::GetBandwidthEstimation(uint32_t nowMs, uint32_t bandwidth,
                                                        uint32_t target) {
  // A rise is passed through and does not count as a shift.
  if (target > bandwidth) return target;

  UpdateShiftLevel(nowMs);
  // Cannot underflow, as UpdateShiftLevel caps the level at m_shiftCnt. With 3 levels, going from
  // 100,000 to 20,000 takes a quarter of the gap, then half, then all: 80,000, 50,000, 20,000.
  const uint32_t levelsLeft = m_shiftCnt - m_shiftLevel;
  m_bandwidthStep = Halve(bandwidth - target, levelsLeft);
  const uint32_t shifted = bandwidth - m_bandwidthStep;

  // Less than half the target above it, the rest is not worth another shift. From 100,000 to
  // 70,000 the first shift would give 92,500, below 105,000, so it returns 70,000 at once.
  const bool nearTarget = shifted < SaturatingAdd(target, target / 2);
  if (levelsLeft > 0 && nearTarget) {
    LUMO_TRACE(Info, "CDowngradeShiftControl::GetBandwidthEstimation, bandwidth down to bottom"
                         << ", bandwidthStep = " << BytesToBits(m_bandwidthStep)
                         << ", bandwidth = " << BytesToBits(target)
                         << ", shiftLevel = " << m_shiftLevel << ", shiftCnt = " << m_shiftCnt);
    m_shiftLevel = m_shiftCnt;
    return target;
  }

  LUMO_TRACE(Info, "CDowngradeShiftControl::GetBandwidthEstimation, bandwidthStep = "
                       << BytesToBits(m_bandwidthStep)
                       << ", shiftDiscount = " << std::exp2(-static_cast<double>(levelsLeft))
                       << ", shiftLevel = " << m_shiftLevel << ", shiftCnt = " << m_shiftCnt);
  return shifted;
}

DowngradeShiftInfo CDowngradeShiftControl::GetShiftInfo() const {
  return {m_timeGapMs, BytesToBits(m_bandwidthStep), m_shiftLevel};
}

void CDowngradeShiftControl::UpdateShiftLevel(uint32_t nowMs) {
  m_timeGapMs = nowMs - m_lastShiftMs.value_or(nowMs);
  m_lastShiftMs = nowMs;
  // At level 3 after 9,000 ms, two levels go and this shift adds one, which makes 2.
  const uint32_t decayedLevel = SaturatingSub(m_shiftLevel, m_timeGapMs / kLevelDecayMs);
  m_shiftLevel = std::min(SaturatingAdd(decayedLevel, 1), m_shiftCnt);
  LUMO_TRACE(Detail, "CDowngradeShiftControl::UpdateShiftLevel, timeGap = "
                         << m_timeGapMs << ", shiftLevel = " << m_shiftLevel);
}

}  // namespace lumo
