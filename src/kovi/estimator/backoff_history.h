#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace koviv2 {

/// How often the loss-based estimate has dropped in the last minute.
class BackoffHistory {
 public:
  static constexpr uint32_t kMaxBackoffs = 10;

  /// When weighted, a back-off counts for less as it ages.
  explicit BackoffHistory(bool weighted) : m_weighted(weighted) {}

  void add(uint64_t nowUs);

  /// At most `kMaxBackoffs`.
  uint32_t recentBackoffs(uint64_t nowUs);

  void clear();

 private:
  static constexpr size_t kBucketCount = 6;

  void rotateBackoffBuckets(uint64_t nowUs);

  bool m_weighted;
  std::array<uint32_t, kBucketCount> m_buckets{};  ///< The newest first.
  std::optional<uint64_t> m_lastRotationUs;
};

}  // namespace koviv2
