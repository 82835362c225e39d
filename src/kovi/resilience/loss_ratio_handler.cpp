/*
 * Judges loss in two ways from one stream of feedbacks. A history of recent losses, with a running
 * count of the lossy ones and the length of the current loss-free run, answers when to switch FEC.
 * A peak that sinks slowly gives the loss level. FeedbackReceived updates both, and the questions
 * only read them.
 */
#include "kovi/resilience/loss_ratio_handler.h"

#include <algorithm>

#include "foundations/trace.h"
#include "kovi/resilience/ratios.h"

namespace {

/// Intervals are counted in feedbacks, which are taken to come this far apart.
constexpr uint32_t kFeedbackIntervalMs = 250;

// The peak of the loss.
constexpr uint32_t kPeakHoldMs = 5000;
constexpr uint32_t kPeakLifetimeMs = 30000;  ///< Without any feedback.
constexpr float kPeakWeight = 0.97f;
constexpr float kSampleWeight = 0.03f;
constexpr float kLossLevelStep = 0.05f;

}  // namespace

void CLossRatioHandler::FeedbackReceived(float loss, uint32_t nowMs, bool observing) {
  // A long silence makes the peak stale, but the history and its count stay.
  if (m_lastFeedbackMs && nowMs - *m_lastFeedbackMs > kPeakLifetimeMs) m_lossRatio = 0;
  m_lastFeedbackMs = nowMs;
  m_zeroLossRef = IsLossy(loss) ? 0 : m_zeroLossRef + 1;
  if (observing) return;

  Remember(loss);
  // Has to precede FollowPeak, which would lift the peak to this loss and hide the rise.
  m_isLossLevelIncreased = loss > m_lossRatio + kLossLevelStep;
  FollowPeak(loss, nowMs);
  FEC_TRACE(Detail, "CLossRatioHandler::FeedbackReceived, lossRatio="
                        << loss << ", m_lossRatio=" << m_lossRatio
                        << ", m_lossCount=" << m_lossCount << ", m_zeroLossRef=" << m_zeroLossRef
                        << ", m_isLossLevelIncreased=" << m_isLossLevelIncreased);
}

void CLossRatioHandler::Remember(float loss) {
  // The oldest entry must leave the count before push_back displaces it.
  if (m_history.full() && IsLossy(m_history.front())) --m_lossCount;
  if (IsLossy(loss)) ++m_lossCount;
  m_history.push_back(loss);
}

void CLossRatioHandler::FollowPeak(float loss, uint32_t nowMs) {
  if (loss > m_lossRatio) {
    m_lossRatio = loss;
    m_peakMs = nowMs;
  } else if (loss < m_lossRatio && nowMs - m_peakMs > kPeakHoldMs) {
    // Once the hold is over, each lower loss pulls the peak down: from 0.5, a loss of 0 leaves
    // 0.485. A loss equal to the peak neither lowers it nor renews the hold.
    m_lossRatio = kPeakWeight * m_lossRatio + kSampleWeight * loss;
    // Shrinking by a fraction would take very long to reach 0.
    if (m_lossRatio < kovi::kNegligibleLoss) m_lossRatio = 0;
  }
}

bool CLossRatioHandler::IsTimeToTurnOffFEC() const {
  // The default of 120 is passed by the 121st loss-free feedback in a row.
  if (m_zeroLossRef <= m_turnOffCount) return false;
  FEC_TRACE(Info, "CLossRatioHandler::IsTimeToTurnOffFEC, true, zeroLossRef=" << m_zeroLossRef);
  return true;
}

bool CLossRatioHandler::IsTimeToTurnOnFEC(bool applyFloor) const {
  const uint32_t count = applyFloor ? std::max(m_turnOnCount, kDefaultTurnOnCount) : m_turnOnCount;
  // The lossy feedbacks need not be consecutive, but the latest must be one of them. The default
  // of 10 takes 11 within the history.
  return m_lossCount > count && m_zeroLossRef == 0;
}

bool CLossRatioHandler::IsLossOngoing() const {
  return m_lossCount != 0 && m_zeroLossRef == 0 && IsLossy(m_lossRatio);
}

void CLossRatioHandler::Reset() {
  m_history.clear();
  m_lossCount = m_zeroLossRef = m_peakMs = 0;
  m_lossRatio = 0;
  m_lastFeedbackMs.reset();
}

void CLossRatioHandler::SetLossIntervalToTurnOffFec(uint32_t intervalMs) {
  const uint32_t count = intervalMs / kFeedbackIntervalMs;
  // An interval below 250 ms gives 0 and is ignored, whereas the turn-on setter accepts 0, so that
  // one lossy feedback can suffice.
  if (count == 0 || count == m_turnOffCount) return;
  m_turnOffCount = count;
  FEC_TRACE(Info, "CLossRatioHandler::SetLossIntervalToTurnOffFec, intervalInMs = "
                      << intervalMs << ", count = " << count);
}

void CLossRatioHandler::SetLossIntervalToTurnOnFec(uint32_t intervalMs) {
  const uint32_t count = intervalMs / kFeedbackIntervalMs;
  if (count == m_turnOnCount) return;
  m_turnOnCount = count;
  FEC_TRACE(Info, "CLossRatioHandler::SetLossIntervalToTurnOnFec, intervalInMs = "
                      << intervalMs << ", count = " << count);
}

void CLossRatioHandler::SetLossThresholdToTurnOnFec(float threshold) {
  // Written as a negation so that NaN is refused too.
  if (threshold == m_lossThreshold || !(threshold <= 1)) return;
  m_lossThreshold = threshold;
  // The history holds plain losses, so they are counted afresh; otherwise Remember would later
  // subtract entries that were never counted.
  m_lossCount = static_cast<uint32_t>(std::count_if(m_history.begin(), m_history.end(),
                                                    [this](float loss) { return IsLossy(loss); }));
  FEC_TRACE(Info, "CLossRatioHandler::SetLossThresholdToTurnOnFec, lossThreshold=" << threshold);
}
