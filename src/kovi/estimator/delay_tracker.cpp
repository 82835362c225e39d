#include "kovi/estimator/delay_tracker.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "kovi/estimator/units.h"

namespace koviv2 {
namespace {

constexpr int64_t kBaseRefreshUs = 7 * kUsPerSecond;

/// A window that has grown longer than this says nothing about the path any more.
constexpr int64_t kStaleWindowUs = 60 * kUsPerSecond;

/// More than this is a jump of the clock, not a queue.
constexpr int64_t kMaxQueuingDelayUs = 10 * kUsPerSecond;

constexpr int64_t kBucketUs = 10 * kUsPerMs;
constexpr size_t kBucketsAveraged = 3;

}  // namespace

DelayTracker::DelayTracker() : m_buckets(kBucketsAveraged) {}

void DelayTracker::update(uint64_t sendUs, uint64_t receiveUs) {
  const int64_t oneWayUs = since(sendUs, receiveUs);
  refreshBase(sendUs, oneWayUs);
  const int64_t delayUs = lumo::WrappingDiff(oneWayUs, m_baseUs);
  if (delayUs < 0 || delayUs > kMaxQueuingDelayUs) m_baseUs = oneWayUs;
  addDelay(sendUs, std::max<int64_t>(delayUs, 0));
}

void DelayTracker::refreshBase(uint64_t sendUs, int64_t oneWayUs) {
  m_windowMinUs = std::min(m_windowMinUs, oneWayUs);
  const int64_t windowUs = since(m_windowStartUs, sendUs);
  const bool startsAfresh = m_buckets.empty() || windowUs > kStaleWindowUs;
  if (!startsAfresh && windowUs < kBaseRefreshUs) return;

  m_baseUs = startsAfresh ? oneWayUs : m_windowMinUs;
  m_windowMinUs = oneWayUs;
  m_windowStartUs = sendUs;
}

void DelayTracker::addDelay(uint64_t sendUs, int64_t delayUs) {
  if (m_buckets.empty() || since(m_buckets.back().startUs, sendUs) >= kBucketUs) {
    m_buckets.push_back({sendUs});
  }
  Bucket& newest = m_buckets.back();
  if (since(newest.startUs, sendUs) < 0) newest.startUs = sendUs;
  newest.totalDelayUs = lumo::SaturatingAdd(newest.totalDelayUs, delayUs);
  ++newest.count;
}

int64_t DelayTracker::average() const {
  int64_t totalUs = 0;
  int64_t count = 0;
  for (const Bucket& bucket : m_buckets) {
    totalUs = lumo::SaturatingAdd(totalUs, bucket.totalDelayUs);
    count += bucket.count;
  }
  return count == 0 ? 0 : totalUs / count;
}

}  // namespace koviv2
