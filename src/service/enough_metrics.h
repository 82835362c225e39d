#pragma once

#include <cstdint>
#include <optional>

namespace lumo {

/// For how long the bandwidth has been enough for the services, and for how long not. It counts
/// from the first feedback, and only while some service is active.
class CBandwidthEnoughMetrics {
 public:
  void OnFeedback(uint32_t nowMs);

  /// Takes effect at the time of the last feedback or query.
  void OnAllocation(bool hasServices, bool isEnough);

  /// False, with the ratio left alone, while no time has been counted.
  bool GetEnoughRatio(uint32_t nowMs, float& ratio);

 private:
  void CountElapsedTime();

  bool m_isActive = false;
  bool m_wasEnough = false;
  uint32_t m_nowMs = 0;
  std::optional<uint32_t> m_countedUntilMs;  ///< Empty while the clock stands.
  uint64_t m_totalEnoughMs = 0;
  uint64_t m_totalNotEnoughMs = 0;
};

}  // namespace lumo
