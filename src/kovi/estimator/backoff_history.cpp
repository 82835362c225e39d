#include "kovi/estimator/backoff_history.h"

#include <algorithm>

#include "kovi/estimator/units.h"

namespace koviv2 {
namespace {

constexpr int64_t kBucketUs = 10 * kUsPerSecond;
constexpr uint32_t kWeightPercent[] = {100, 70, 50, 35, 25, 15};

}  // namespace

void BackoffHistory::add(uint64_t nowUs) {
  rotateBackoffBuckets(nowUs);
  m_buckets.front() = std::min(m_buckets.front() + 1, kMaxBackoffs);
}

uint32_t BackoffHistory::recentBackoffs(uint64_t nowUs) {
  static_assert(std::size(kWeightPercent) == kBucketCount);
  rotateBackoffBuckets(nowUs);
  uint32_t percent = 0;
  for (size_t age = 0; age < kBucketCount; ++age) {
    percent += m_buckets[age] * (m_weighted ? kWeightPercent[age] : kPercent);
  }
  return std::min(percent / kPercent, kMaxBackoffs);
}

void BackoffHistory::clear() {
  m_buckets = {};
  m_lastRotationUs.reset();
}

void BackoffHistory::rotateBackoffBuckets(uint64_t nowUs) {
  if (!m_lastRotationUs) m_lastRotationUs = nowUs;
  const int64_t due = since(*m_lastRotationUs, nowUs) / kBucketUs;
  if (due <= 0) return;
  const auto kept =
      std::shift_right(m_buckets.begin(), m_buckets.end(), std::min<int64_t>(due, kBucketCount));
  std::fill(m_buckets.begin(), kept, 0);
  m_lastRotationUs = nowUs;
}

}  // namespace koviv2
