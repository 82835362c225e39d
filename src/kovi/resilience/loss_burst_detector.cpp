/*
 * Reports a loss burst once more than the configured count of spaced, lossy reports fall within a
 * sliding window, and holds that verdict until the window is empty.
 */
#include "kovi/resilience/loss_burst_detector.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace kovi {
namespace {

/// Reports that come closer than this tell of the same loss.
constexpr uint32_t kMinSpacingMs = 250;

}  // namespace

void LossBurstDetector::Update(float loss, uint32_t nowMs) {
  if (!m_config.enabled) {
    m_detected = false;
    return;
  }

  // Unsigned subtraction keeps the spacing right when the millisecond clock wraps.
  const bool spaced = m_lossTimesMs.empty() || nowMs - m_lossTimesMs.back() >= kMinSpacingMs;
  if (loss >= m_config.lossThreshold && spaced) m_lossTimesMs.push_back(nowMs);
  DropOutdated(nowMs);

  if (m_lossTimesMs.empty()) m_detected = false;
  // With a count of 3, the fourth loss sets the flag; one to three losses leave it unchanged.
  if (m_lossTimesMs.size() > m_config.count) m_detected = true;
}

void LossBurstDetector::DropOutdated(uint32_t nowMs) {
  const float windowMs = m_config.windowSec * lumo::kMsPerSecond;
  const auto firstInWindow = std::ranges::find_if(m_lossTimesMs, [&](uint32_t timeMs) {
    return static_cast<float>(nowMs - timeMs) <= windowMs;
  });
  m_lossTimesMs.erase(m_lossTimesMs.begin(), firstInWindow);
}

}  // namespace kovi
