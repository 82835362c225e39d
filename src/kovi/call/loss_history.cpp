/*
 * Turns a session's loss reports into loss events, one report per call of Update. Each report
 * moves the means and the run of equal values, and is judged against the stored samples before it
 * joins them. A rise is either put off, which undoes the sums and the fast mean and stores
 * nothing, or accepted, which makes the windows fill again. A report without a rise drops what was
 * put off.
 */
#include "kovi/call/loss_history.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kovi {
namespace {

/// Of the means: (n - 1) / (n + 1) for a history of four.
constexpr float kMeanRetained = 0.6f;
/// Of the cumulative sums.
constexpr float kSumRetained = 0.9999f;

constexpr uint32_t kMostDeferrals = 3;
constexpr float kConfidenceRetained = 0.7f;
constexpr float kConfidenceGained = 0.3f;
constexpr float kLowConfidence = 0.5f;

float InverseRoot(uint32_t length) { return 1 / std::sqrt(static_cast<float>(length)); }

}  // namespace

bool SessionLossHistory::Update(float loss, float threshold, bool defer) {
  if (!std::exchange(m_hasSamples, true)) m_fastMean = m_slowMean = loss;
  const Sums sumsBefore = m_sums;
  const float fastMeanBefore = m_fastMean;
  UpdateMeans(loss);
  UpdateRun(loss);

  bool lossEvent = false;
  if (!UpdateWindows(loss, threshold) && !HasLevelRisen(loss, threshold)) {
    ForgetDeferred();
    Store(loss);
  } else if (ShouldWait(defer)) {
    // The next report must meet the same history, or this one would already count as normal.
    m_sums = sumsBefore;
    m_fastMean = fastMeanBefore;
  } else {
    lossEvent = true;
    Store(loss);
    RestartDetection();
  }
  m_samplesSinceDetection = std::min(m_samplesSinceDetection + 1, kLength);
  return lossEvent;
}

void SessionLossHistory::UpdateMeans(float loss) {
  const float before = m_fastMean;
  m_fastMean = (1 - kMeanRetained) * loss + kMeanRetained * before;
  // The slow mean learns only until four samples have been counted since a restart. Later it can
  // only fall, through the minimum below, so a lasting rise opens a gap for HasLevelRisen.
  if (m_samplesSinceDetection < kLength) {
    m_slowMean = kMeanRetained * m_slowMean + (1 - kMeanRetained) * std::min(m_fastMean, before);
  }
  m_slowMean = std::min(m_slowMean, m_fastMean);
}

void SessionLossHistory::UpdateRun(float loss) {
  // The sums are cleared once, when the run has filled the history. A rise that is deferred then
  // brings them back, and a longer run leaves them so.
  m_equalRun = loss == m_samples.front() ? std::min(m_equalRun + 1, kLength + 1) : 1;
  if (m_equalRun == kLength) m_sums = {};
}

bool SessionLossHistory::UpdateWindows(float loss, float threshold) {
  if (m_equalRun >= kLength) return false;
  bool detected = false;
  for (size_t i = 0; i < kWindowLengths.size(); ++i) {
    const uint32_t length = kWindowLengths[i];
    const uint32_t half = length / 2;
    const float middle = m_samples[half - 1];
    const float oldest = m_samples[length - 1];
    const float decay = std::pow(kSumRetained, static_cast<float>(half));
    // This measures a change of slope, not of level, so a steady climb nearly cancels out. After
    // 0.02 and 0.02, a loss of 0.10 gives 0.08, which adds about 0.057 to the sum of the window of
    // two.
    const float bend = (loss - middle) - (middle - oldest) * decay;
    m_sums[i] = kSumRetained * m_sums[i] + bend * InverseRoot(length);
    detected |= m_equalRun < length && m_sums[i] > threshold && m_samplesSinceDetection >= length;
  }
  return detected;
}

bool SessionLossHistory::HasLevelRisen(float loss, float threshold) const {
  return m_samplesSinceDetection >= kLength && loss > m_fastMean &&
         m_fastMean > 2 * threshold * InverseRoot(kLength) + m_slowMean;
}

bool SessionLossHistory::ShouldWait(bool defer) {
  if (m_deferredCount >= kMostDeferrals) {
    m_confidence = kConfidenceRetained * m_confidence + kConfidenceGained;
    m_deferredCount = 0;
    return false;
  }
  if (!defer && m_confidence > kLowConfidence) return false;
  ++m_deferredCount;
  return true;
}

void SessionLossHistory::ForgetDeferred() {
  // Two false alarms take a confidence of 1 to 0.7 and then 0.49, below kLowConfidence, so further
  // rises wait even when the caller does not ask. One confirmed rise then brings it to 0.643.
  if (std::exchange(m_deferredCount, 0) != 0) m_confidence *= kConfidenceRetained;
}

void SessionLossHistory::Store(float loss) {
  std::shift_right(m_samples.begin(), m_samples.end(), 1);
  m_samples.front() = loss;
}

}  // namespace kovi
