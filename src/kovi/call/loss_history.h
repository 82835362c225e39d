#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kovi {

/// Tells a rise of a session's loss from its noise, by the cumulative sums of two windows and by
/// the gap between a fast and a slow mean.
class SessionLossHistory {
 public:
  /// True for a loss event. A rise is believed only the fourth time in a row when the caller would
  /// rather `defer` it, or when deferred rises have lately come to nothing.
  bool Update(float loss, float threshold, bool defer);

  /// The loss to which the session is used.
  float GetBaseLoss() const { return m_slowMean; }

  bool HasDeferredDetections() const { return m_deferredCount != 0; }

  /// After a loss event anywhere in the call, the windows must fill again.
  void RestartDetection() { m_samplesSinceDetection = 0; }

 private:
  static constexpr std::array<uint32_t, 2> kWindowLengths = {2, 4};
  static constexpr uint32_t kLength = kWindowLengths.back();

  using Sums = std::array<float, kWindowLengths.size()>;

  void UpdateMeans(float loss);
  void UpdateRun(float loss);
  bool UpdateWindows(float loss, float threshold);
  bool HasLevelRisen(float loss, float threshold) const;

  /// Counts a rise; true when it is to wait for another report.
  bool ShouldWait(bool defer);
  void ForgetDeferred();
  void Store(float loss);

  std::array<float, kLength> m_samples = {};  ///< The newest first.
  Sums m_sums = {};
  bool m_hasSamples = false;
  uint32_t m_samplesSinceDetection = 0;  ///< Counted no further than the history is long.
  uint32_t m_equalRun = 0;
  uint32_t m_deferredCount = 0;
  float m_slowMean = 0;
  float m_fastMean = 0;
  float m_confidence = 1;  ///< How often deferred rises have turned out to be real.
};

}  // namespace kovi
