/*
 * Turns the receiver's decoder reports into answers on how long loss bursts run, whether repair
 * works and when FEC may stop. FeedbackReceived feeds three records: the burst lengths, the time
 * and count since the last loss, and a repair score that RateRepair keeps. The queries only read
 * these, so their answers change with new feedbacks, resets, settings or the passing of time.
 * Reset clears all three records, while ResetBurstHistory clears the bursts and the age of the
 * last feedback.
 */
#include "kovi/resilience/fec_feedback_handler.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "foundations/number_text.h"
#include "foundations/trace.h"

namespace {

constexpr uint32_t kFeedbackLifetimeSec = 60;
constexpr double kTypicalBurstQuantile = 0.75;

// FEC is judged after this many lossy feedbacks, and passes with this count.
constexpr uint32_t kLossesToJudge = 3;
// The count starts at its cap of 3, so one poor repair leaves 2 and still passes, while a second
// in a row leaves 1 and fails.
constexpr uint32_t kEffectiveLossFixedCount = 2;

// 255 stands for total loss, so 51 gives 0.2.
double ToLossRatio(uint8_t loss) { return static_cast<double>(loss) / UINT8_MAX; }

}  // namespace

CFecFBHandler::CFecFBHandler() {
  m_lossBefore.Resize(kLossesToJudge);
  m_lossAfter.Resize(kLossesToJudge);
}

void CFecFBHandler::FeedbackReceived(const kovi::FecFeedbackStats& stats, uint32_t nowMs,
                                     bool observing) {
  if (!observing) {
    m_bursts.push_back(stats.maxBurst);
    m_burstStats.Push(stats.maxBurst);
  }

  // Lost FEC packets count as loss too, so a path that drops only those still delays the
  // switch-off. The test is strict: with a threshold of 0.02, 5 of 255 (0.0196) is loss-free and 6
  // (0.0235) is not.
  if (ToLossRatio(std::max(stats.lossBeforeRec, stats.fecLoss)) > m_lossThreshold) {
    m_zeroLossRef = 0;
    m_lastLossTimer.start(nowMs);
  } else {
    ++m_zeroLossRef;
  }

  // Without media loss there was nothing to repair, so the score and samples stay untouched. The
  // loss threshold plays no part here.
  if (stats.lossBeforeRec != 0) RateRepair(stats);
  FEC_TRACE(Detail, "CFecFBHandler::FeedbackReceived, rtpPkt="
                        << stats.rtpPkt << ", fecPkt=" << stats.fecPkt
                        << ", maxBurst=" << stats.maxBurst
                        << ", fecLoss=" << lumo::ToFixedText(ToLossRatio(stats.fecLoss))
                        << ", lossBeforeRec=" << lumo::ToFixedText(ToLossRatio(stats.lossBeforeRec))
                        << ", lossAfterRec=" << lumo::ToFixedText(ToLossRatio(stats.lossAfterRec))
                        << ", lossFixedCount=" << m_lossFixedCount);
  // Restarted even while observing, so the feedback can be fresh with no burst recorded;
  // GetBurstLength therefore checks for both.
  m_lastFeedbackTimer.start(nowMs);
}

void CFecFBHandler::RateRepair(const kovi::FecFeedbackStats& stats) {
  // With 40 before repair, 19 after it passes (40 > 38), but 20 does not, as exactly half is not
  // enough.
  const bool moreThanHalved = stats.lossBeforeRec > 2 * stats.lossAfterRec;
  m_lossFixedCount = moreThanHalved ? std::min(m_lossFixedCount + 1, kMaxLossFixedCount)
                                    : lumo::SaturatingSub(m_lossFixedCount, 1);
  m_lossBefore.Push(static_cast<float>(ToLossRatio(stats.lossBeforeRec)));
  m_lossAfter.Push(static_cast<float>(ToLossRatio(stats.lossAfterRec)));
}

std::optional<CFecFBHandler::BurstLength> CFecFBHandler::GetBurstLength(uint32_t nowMs) const {
  if (IsFeedbackExpired(nowMs)) {
    FEC_TRACE(Debug, "CFecFBHandler::GetBurstLength, FeedbackExpired, ElapsedSec = "
                         << m_lastFeedbackTimer.elapsed_sec(nowMs));
    return std::nullopt;
  }
  if (m_bursts.empty()) {
    FEC_TRACE(Debug,
              "CFecFBHandler::GetBurstLength, no burst len available for use in the list, wait");
    return std::nullopt;
  }

  const auto quantiles = m_burstStats.Quantiles();
  // Markers are indexed from 0: with five of them, round(4 * 0.75) = 3 picks the fourth.
  const auto lastMarker = static_cast<double>(quantiles.size() - 1);
  const auto marker = lumo::SaturateCast<size_t>(std::round(lastMarker * kTypicalBurstQuantile));
  return BurstLength{
      .largest = std::max<uint8_t>(*std::max_element(m_bursts.begin(), m_bursts.end()), 1),
      .typical = std::max<uint8_t>(lumo::SaturateCast<uint8_t>(quantiles[marker]), 1),
  };
}

FecEffect CFecFBHandler::IsFecTakingEffect() const {
  if (m_lossBefore.Count() < kLossesToJudge) return FecEffect::Undecided;
  const bool effective = m_lossFixedCount >= kEffectiveLossFixedCount;
  FEC_TRACE(Info, "CFecFBHandler::IsFecTakingEffect, "
                      << effective << ", lossBefore=" << m_lossBefore.ToString() << ", lossAfter="
                      << m_lossAfter.ToString() << ", feedbacks=" << m_bursts.size());
  return effective ? FecEffect::Effective : FecEffect::Ineffective;
}

bool CFecFBHandler::IsFeedbackExpired(uint32_t nowMs) const {
  return m_lastFeedbackTimer.overtime_sec(nowMs, kFeedbackLifetimeSec);
}

bool CFecFBHandler::IsTimeToTurnOffFEC(uint32_t nowMs) const {
  const uint32_t lossFreeSec = m_lastLossTimer.elapsed_sec(nowMs);
  // Time and count are alternatives: with the default of 30, either 31 whole seconds since the
  // last loss or 31 loss-free feedbacks in a row will do.
  const bool longSinceLoss = m_lastLossTimer.started() && lossFreeSec > m_zeroLossIntervalSec;

  // A loss-free feedback stands for a second, so that the wait also ends without any loss to date.
  if (!longSinceLoss && m_zeroLossRef <= m_zeroLossIntervalSec) return false;
  FEC_TRACE(Info, "CFecFBHandler::IsTimeToTurnOffFEC, true, zeroLossInterval elapsed seconds="
                      << lossFreeSec << ", while zeroLossRef=" << m_zeroLossRef);
  return true;
}

void CFecFBHandler::Reset() {
  ResetBurstHistory();
  m_lastLossTimer.reset();
  m_zeroLossRef = 0;
  // FEC starts again with full credit, but IsFecTakingEffect stays Undecided until three new lossy
  // feedbacks are in.
  m_lossFixedCount = kMaxLossFixedCount;
  m_lossBefore.Clear();
  m_lossAfter.Clear();
}

void CFecFBHandler::ResetBurstHistory() {
  m_burstStats.Reset();
  m_bursts.clear();
  m_lastFeedbackTimer.reset();
}

void CFecFBHandler::SetLossIntervalToTurnOffFec(uint32_t intervalMs) {
  // Whole seconds only: 2900 ms becomes 2, and anything under a second becomes 0, which leaves the
  // earlier interval in place.
  const uint32_t intervalSec = intervalMs / lumo::kMsPerSecond;
  if (intervalSec == 0 || intervalSec == m_zeroLossIntervalSec) return;
  m_zeroLossIntervalSec = intervalSec;
  FEC_TRACE(Info, "CFecFBHandler::SetLossIntervalToTurnOffFec, intervalInSecond = " << intervalSec);
}

void CFecFBHandler::SetLossThresholdToTurnOnFec(float threshold) {
  // The negated comparison refuses NaN along with values above 1.
  if (threshold == m_lossThreshold || !(threshold <= 1)) return;
  m_lossThreshold = threshold;
  FEC_TRACE(Info, "CFecFBHandler::SetLossThresholdToTurnOnFec, lossThreshold=" << threshold);
}
