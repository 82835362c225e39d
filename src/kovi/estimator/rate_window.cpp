/*
 * Averages the bytes of the buckets that cover the window over the age of the oldest one.
 */
#include "kovi/estimator/rate_window.h"

#include <algorithm>

namespace koviv2 {

uint32_t RateWindow::getRate(uint64_t nowNs, int64_t windowNs) const {
  const size_t first = m_buckets.firstInWindow(nowNs, windowNs);
  int64_t bytes = 0;
  for (size_t i = first; i < m_buckets.size(); ++i) bytes += m_buckets[i].counts;
  // This also catches a window without buckets, where `first` equals the size and must not reach
  // `ageNs`.
  if (bytes == 0) return 0;

  const int64_t spanNs = std::max(windowNs / 2, m_buckets.ageNs(first, nowNs));
  return spanNs == 0 ? 0 : lumo::SaturateCast<uint32_t>(bytes * kByteNsPerKbps / spanNs);
}

}  // namespace koviv2
