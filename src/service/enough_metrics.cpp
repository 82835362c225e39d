/*
 * Adds up the time spent with and without enough bandwidth, by booking the interval since the last
 * count whenever the verdict may change or the ratio is asked for.
 */
#include "service/enough_metrics.h"

#include "foundations/arithmetic.h"
#include "foundations/service_trace.h"

namespace lumo {

void CBandwidthEnoughMetrics::OnFeedback(uint32_t nowMs) {
  m_nowMs = nowMs;
  m_isActive = true;
}

void CBandwidthEnoughMetrics::OnAllocation(bool hasServices, bool isEnough) {
  if (!m_isActive) return;
  // The interval that ends here belongs to the old verdict, so it is booked before m_wasEnough
  // changes: enough at 1'000 and not enough at 1'400 adds 400 ms to the enough total.
  CountElapsedTime();
  if (!hasServices) {
    m_countedUntilMs.reset();
    return;
  }
  if (!m_countedUntilMs) m_countedUntilMs = m_nowMs;
  m_wasEnough = isEnough;
}

bool CBandwidthEnoughMetrics::GetEnoughRatio(uint32_t nowMs, float& ratio) {
  m_nowMs = nowMs;
  CountElapsedTime();
  const uint64_t totalMs = m_totalEnoughMs + m_totalNotEnoughMs;
  if (totalMs != 0) ratio = static_cast<float>(m_totalEnoughMs) / static_cast<float>(totalMs);
  SERVICE_TRACE(Info, "CBandwidthEnoughMetrics::GetEnoughRatio, m_totalEnoughMs = "
                          << m_totalEnoughMs << ", m_totalNotEnoughMs = " << m_totalNotEnoughMs
                          << ", ratio = " << ratio);
  return totalMs != 0;
}

void CBandwidthEnoughMetrics::CountElapsedTime() {
  if (!m_countedUntilMs) return;
  // Threads read the clock before they get here, so times may arrive out of order.
  const int32_t elapsedMs = WrappingDiff(m_nowMs, *m_countedUntilMs);
  if (elapsedMs <= 0) return;
  (m_wasEnough ? m_totalEnoughMs : m_totalNotEnoughMs) += elapsedMs;
  m_countedUntilMs = m_nowMs;
}

}  // namespace lumo
