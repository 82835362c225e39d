/*
 * Measures a rate with a ring of ten buckets. measure adds a length to the current bucket or opens
 * the next one over the oldest; getRate sums the buckets that are recent enough and divides by the
 * time they cover. Times are 32-bit ticks, compared so that they may wrap.
 */
#include "foundations/rate_meter.h"

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace kovi {
namespace {

/// Exactly half a turn of the tick is ambiguous; the plain order of the two decides it.
bool IsBefore(uint32_t aMs, uint32_t bMs) {
  // At half a turn the difference is INT32_MIN in both directions, so each time would seem to be
  // before the other.
  const int32_t aheadMs = lumo::WrappingDiff(aMs, bMs);
  return aheadMs == INT32_MIN ? aMs < bMs : aheadMs < 0;
}

}  // namespace

CRateMeter::CRateMeter(float windowSec) {
  const float windowMs = windowSec * lumo::kMsPerSecond;
  const auto spanMs = lumo::SaturateCast<uint32_t>(windowMs / kBucketCount);
  if (spanMs > kShortestSpanMs) {
    m_spanMs = spanMs;
    m_windowMs = lumo::SaturateCast<uint32_t>(windowMs);
  }
}

void CRateMeter::measure(uint32_t length, uint32_t nowMs) {
  if (m_started && IsBefore(nowMs, m_buckets[m_currPos].startMs)) {
    LUMO_TRACE(Warning, "CRateMeter::measure, time rollback, record_ts = "
                            << m_buckets[m_currPos].startMs << ", ts = " << nowMs);
    m_buckets = {};
    m_currPos = 0;
    m_started = false;
  }

  if (Bucket& current = m_buckets[m_currPos]; m_started && nowMs - current.startMs <= m_spanMs) {
    current.bytes = lumo::SaturatingAdd(current.bytes, length);
  } else {
    // With a 50 ms span, starts lie at least 51 ms apart, so the bucket overwritten began at least
    // 510 ms ago, outside the 500 ms window.
    if (m_started) m_currPos = (m_currPos + 1) % kBucketCount;
    m_buckets[m_currPos] = {length, length, nowMs};
    m_started = true;
  }

  LUMO_TRACE(Detail, "CRateMeter::measure, m_currPos = "
                         << m_currPos << ", record_ts = " << m_buckets[m_currPos].startMs
                         << ", record_length = " << m_buckets[m_currPos].bytes << ", ts = " << nowMs
                         << ", length = " << length);
}

uint32_t CRateMeter::getRate(uint32_t nowMs) const {
  // A bucket that began up to one span before the window may still hold measurements from inside
  // it.
  const uint32_t ageLimitMs = lumo::SaturatingAdd(m_spanMs, m_windowMs);
  uint64_t bytes = 0;
  uint32_t oldestAgeMs = 0;
  uint32_t oldestFirstLength = 0;
  for (const Bucket& bucket : m_buckets) {
    // A start later than `nowMs` wraps to a huge age and is normally left out by the limit.
    const uint32_t ageMs = nowMs - bucket.startMs;
    if (bucket.firstLength == 0 || ageMs >= ageLimitMs) continue;
    bytes += bucket.bytes;
    if (ageMs > oldestAgeMs) {
      oldestAgeMs = ageMs;
      oldestFirstLength = bucket.firstLength;
    }
  }

  uint32_t periodMs = m_windowMs;
  // While the data is younger than half the window, dividing by the whole window keeps a first
  // burst from looking like a high rate.
  if (oldestAgeMs > m_windowMs / 2) {
    // The period begins at the oldest measurement, whose bytes therefore came before it.
    periodMs = oldestAgeMs;
    // For 11000 bytes, 1000 of them first, and an age of 400 ms, the rate is 10000 * 1000 / 400 =
    // 25000. A lone measurement is not subtracted, or the rate would be 0.
    if (bytes > oldestFirstLength) bytes -= oldestFirstLength;
  }
  return lumo::SaturateCast<uint32_t>(bytes * lumo::kMsPerSecond / periodMs);
}

}  // namespace kovi
