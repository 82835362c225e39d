/*
 * Smooths the queuing delay, feeds the result to a trend detector, and answers from trend and
 * bounds whether congestion has set in or eased. The two queries read only what earlier updates
 * left behind.
 */
#include "measurement/qdelay_monitor.h"

#include "foundations/trace.h"

namespace lumo {

void CQDelayMonitor::Update(uint32_t nowMs, int32_t qdelayMs) {
  m_avgQDelay = Smooth(qdelayMs);
  LUMO_TRACE(Detail, "CQDelayMonitor::Update, qdelay = " << qdelayMs
                                                         << ", m_avgQDelay = " << m_avgQDelay
                                                         << ", upperBound = " << GetUpperBound());
  // The trend is taken from the smoothed delay, so smoothing has to come first.
  m_trend.AddSample(nowMs, m_avgQDelay);
}

bool CQDelayMonitor::IsCongestionHappen() const {
  const Trend trend = m_trend.GetLastTrend();
  LUMO_TRACE(Detail, "CQDelayMonitor::IsCongestionHappen, trend = "
                         << trend << ", m_avgQDelay = " << m_avgQDelay
                         << ", upperBound = " << GetUpperBound());
  return IsCongesting(trend);
}

bool CQDelayMonitor::IsCongestionAlleviated() const {
  const Trend trend = m_trend.GetLastTrend();
  LUMO_TRACE(Detail, "CQDelayMonitor::IsCongestionAlleviated, trend = "
                         << trend << ", m_avgQDelay = " << m_avgQDelay
                         << ", lowerBound = " << GetLowerBound());
  // The bound itself is not low enough: at 100 ms, an average of 99 passes and 100 does not.
  return IsEasing(trend) && m_avgQDelay < GetLowerBound();
}

}  // namespace lumo
