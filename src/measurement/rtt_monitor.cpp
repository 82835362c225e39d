/*
 * Follows the round-trip time through a smoothed average, a minimum over recent 60 s periods and a
 * detector for steep rises. Update feeds all three, and the queries then hold the average and its
 * trend against bounds that move with the minimum.
 */
#include "measurement/rtt_monitor.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

constexpr uint32_t kMinRTTPeriodSec = 60;

}  // namespace

// With the default settings, a minimum of 20 gives bounds of 120 and 300, and one of 400 gives 500
// and 800. Including the lower bound keeps the upper one from falling below it.
int32_t CRTTMonitor::GetUpperBound() const {
  const int32_t twiceMinRTT = SaturatingAdd(m_minRTT, m_minRTT);
  return std::max({CDelayMonitor::GetUpperBound(), twiceMinRTT, GetLowerBound()});
}

int32_t CRTTMonitor::GetLowerBound() const {
  return std::max(CDelayMonitor::GetLowerBound(), SaturatingAdd(m_minRTT, m_minRTTMarginMs));
}

void CRTTMonitor::Update(uint32_t nowMs, int32_t rttMs) {
  m_riseDetector.Update(nowMs, rttMs);
  m_avgRTT = Smooth(rttMs);
  TrackMinimum(nowMs, rttMs);
  m_trend.AddSample(nowMs, m_avgRTT);
  LUMO_TRACE(Detail, "CRTTMonitor::Update, rtt = " << rttMs << ", m_avgRTT = " << m_avgRTT
                                                   << ", m_minRTT = " << m_minRTT
                                                   << ", upperBound = " << GetUpperBound()
                                                   << ", lowerBound = " << GetLowerBound());
}

void CRTTMonitor::TrackMinimum(uint32_t nowMs, int32_t rttMs) {
  // Taking over the ended period's minimum forgets anything older: with 40 from before, 55 in the
  // ended period and a sample of 60, the minimum rises to 55 and the new period starts at 60.
  if (m_periodTimer.overtime_sec(nowMs, kMinRTTPeriodSec)) {
    m_minRTT = m_periodMinRTT;
    m_periodMinRTT = rttMs;
    m_periodTimer.start(nowMs);
  }
  m_periodMinRTT = std::min(m_periodMinRTT, rttMs);
  m_minRTT = std::min(m_minRTT, rttMs);
}

bool CRTTMonitor::IsCongestionHappen() const {
  const Trend trend = m_trend.GetLastTrend();
  LUMO_TRACE(Detail,
             "CRTTMonitor::IsCongestionHappen, trend = " << trend << ", m_avgRTT = " << m_avgRTT
                                                         << ", upperBound = " << GetUpperBound());
  return IsCongesting(trend);
}

bool CRTTMonitor::IsCongestionAlleviated() const {
  const Trend trend = m_trend.GetLastTrend();
  LUMO_TRACE(Detail, "CRTTMonitor::IsCongestionAlleviated, trend = "
                         << trend << ", m_avgRTT = " << m_avgRTT
                         << ", lowerBound = " << GetLowerBound());
  return IsEasing(trend) && m_avgRTT <= GetLowerBound();
}

}  // namespace lumo
