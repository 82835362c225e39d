/*
 * Estimates queuing delay as the distance of each packet's one-way delay from a recent minimum.
 * Notify lets the packet update the minimum first and only then measures against it. The minimum
 * spans the current 60 s period and the one before, and is rolled forward when a period ends. The
 * average is a sum and a count that GetQDelay divides; clearing it leaves the minimum alone.
 */
#include "measurement/qdelay_estimator.h"

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

constexpr uint32_t kBasePeriodSec = 60;
constexpr uint32_t kLongestBelievableQDelay = 10'000 * kTenthsPerMs;

/// The average is a plain mean of up to this many samples,
constexpr uint32_t kPlainMeanSamples = 100;
/// and from then on each new sample counts as one in this many.
constexpr uint32_t kMovingMeanSamples = 50;

// Compares by signed difference, because a delay of -1 is stored as 0xFFFFFFFF and a plain
// comparison would rank it above 5.
bool IsShorter(uint32_t delay, uint32_t other) { return WrappingDiff(delay, other) < 0; }

uint32_t FindMinBaseDelay(uint32_t delay, uint32_t other) {
  return IsShorter(delay, other) ? delay : other;
}

}  // namespace

bool CNetworkQDelay::Notify(uint32_t nowMs, uint32_t txTimestamp, uint32_t rxTimestamp,
                            bool resetBase) {
  const uint32_t delay = rxTimestamp - txTimestamp;
  LUMO_TRACE(Detail, "CNetworkQDelay::Notify, delay=" << delay << ", tickNow=" << nowMs
                                                      << ", tickTx=" << txTimestamp
                                                      << ", tickRx=" << rxTimestamp);
  UpdateBaseDelayList(nowMs, delay, resetBase);
  return CalcQDelay(delay);
}

void CNetworkQDelay::UpdateBaseDelayList(uint32_t nowMs, uint32_t delay, bool resetBase) {
  // Starting over replaces both minima and the period, but keeps the average.
  if (resetBase || !m_periodTimer.started()) {
    m_previousBaseDelay.reset();
    m_baseDelay = m_minBaseDelay = delay;
    m_periodTimer.start(nowMs);
  } else if (IsPeriodExpired(nowMs)) {
    OpenPeriod(nowMs, delay);
  } else {
    m_baseDelay = FindMinBaseDelay(delay, m_baseDelay);
    m_minBaseDelay = FindMinBaseDelay(delay, m_minBaseDelay);
  }
  LUMO_TRACE(Detail, "CNetworkQDelay::UpdateBaseDelayList, min base delay=" << m_minBaseDelay);
}

bool CNetworkQDelay::IsPeriodExpired(uint32_t nowMs) const {
  return m_periodTimer.overtime_sec(nowMs, kBasePeriodSec);
}

void CNetworkQDelay::OpenPeriod(uint32_t nowMs, uint32_t delay) {
  // m_baseDelay still belongs to the period that ended, and m_previousBaseDelay to the one now
  // dropping out. The joint minimum is recomputed only if the dropped period supplied it: with 40
  // before, 55 in the ended period and a new delay of 60, it goes from 40 to 55. An empty previous
  // value compares unequal and keeps the minimum.
  if (IsShorter(delay, m_minBaseDelay)) {
    m_minBaseDelay = delay;
  } else if (m_previousBaseDelay == m_minBaseDelay) {
    m_minBaseDelay = FindMinBaseDelay(m_baseDelay, delay);
  }
  m_previousBaseDelay = m_baseDelay;
  m_baseDelay = delay;
  m_periodTimer.start(nowMs);
}

bool CNetworkQDelay::CalcQDelay(uint32_t delay) {
  // The divisors are spelled out, because dividing by a constant is much cheaper.
  constexpr uint32_t kKept = kMovingMeanSamples - 1;
  if (m_averageIsFull) {
    // Scaling down to 49 samples makes the new one count as one in 50: a mean of 50 becomes a sum
    // of 2450, and a sample of 150 makes it 2600, or 52 on average.
    m_delaySum = m_delaySum / kMovingMeanSamples * kKept;
    m_delayCount = kKept;
  } else if (m_delayCount == kPlainMeanSamples) {
    m_delaySum = m_delaySum / kPlainMeanSamples * kKept;
    m_delayCount = kKept;
    m_averageIsFull = true;
  }

  ++m_delayCount;
  // The count has already gone up, so such a packet enters the mean as a zero.
  if (IsShorter(delay, m_minBaseDelay)) {
    LUMO_TRACE(Warning, "CNetworkQDelay::CalcQDelay, qdelay=0, current delay less than base delay");
    return true;
  }
  const uint32_t qdelay = delay - m_minBaseDelay;
  m_delaySum += qdelay;
  return qdelay <= kLongestBelievableQDelay;
}

uint32_t CNetworkQDelay::GetQDelay() const {
  const auto qdelay = static_cast<uint32_t>(m_delayCount == 0 ? 0 : m_delaySum / m_delayCount);
  LUMO_TRACE(Detail, "CNetworkQDelay::GetQDelay, average qdelay="
                         << qdelay << ", current delay list count=" << m_delayCount
                         << ", base delay list size=" << BaseDelayCount());
  return qdelay;
}

uint32_t CNetworkQDelay::BaseDelayCount() const {
  return uint32_t{m_periodTimer.started()} + uint32_t{m_previousBaseDelay.has_value()};
}

void CNetworkQDelay::ClearAverage() {
  m_delaySum = 0;
  m_delayCount = 0;
  m_averageIsFull = false;
}

}  // namespace lumo
