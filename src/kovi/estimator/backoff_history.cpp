#include "kovi/estimator/backoff_history.h"

#include <algorithm>

#include "kovi/estimator/units.h"

namespace koviv2 {
namespace {

constexpr int64_t kBucketUs = 10 * kUsPerSecond;
/// The weights of the buckets, newest first, as real factors: a sum that comes to just under a
/// whole number is truncated below it.
constexpr double kWeights[] = {1.0, 0.7, 0.5, 0.35, 0.25, 0.15};

}  // namespace

void BackoffHistory::add(uint64_t nowUs) {
  rotateBackoffBuckets(nowUs);
  m_buckets.front() = std::min(m_buckets.front() + 1, kMaxBackoffs);
}

uint32_t BackoffHistory::recentBackoffs(uint64_t nowUs) {
  static_assert(std::size(kWeights) == kBucketCount);
  rotateBackoffBuckets(nowUs);
  double backoffs = 0;
  for (size_t age = 0; age < kBucketCount; ++age) {
    backoffs += m_buckets[age] * (m_weighted ? kWeights[age] : 1.0);
  }
  return std::min(static_cast<uint32_t>(backoffs), kMaxBackoffs);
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
