/*
 * Judges from a stream of loss rates whether loss amounts to congestion. Update keeps an average
 * and hands the sample to one of two detectors, the z-test or a score. The score counts good
 * reports upwards and lossy ones downwards, and its bounds turn the count into a state. That state
 * stays until another bound is reached or Reset is called.
 */
#include "measurement/loss_rate_monitor.h"

#include <algorithm>

#include "foundations/state_masks.h"
#include "foundations/trace.h"
#include "measurement/ema_filter.h"

namespace lumo {
namespace {

constexpr float kAverageWeight = 0.5f;

/// Loss below this share of the threshold wipes out a lossy run at once.
constexpr float kClearlyGoodShare = 0.5f;

/// An insensitive monitor's upper bound takes this many values in turn,
constexpr int32_t kBoundLevels = 3;
/// and is whole again after this long for each of its points.
constexpr int64_t kRestoreMsPerPoint = 500;

const char* StateToString(CLossRateMonitor::State state) {
  switch (state) {
    case CLossRateMonitor::INIT:
      return "INIT";
    case CLossRateMonitor::ALLEVIATED:
      return "ALLEVIATED";
    case CLossRateMonitor::INCREASE:
      return "INCREASE";
    case CLossRateMonitor::CONGESTION:
      return "CONGESTION";
  }
  return "WRONG STATE";
}

}  // namespace

// A config for another mode only switches the mode; the z-test settings stay as they were.
void CLossRateMonitor::SetConfig(const LossRateMonitorConfig& config) {
  if (config.mode == LossDetectorMode::ZTest) m_config = config;
  m_config.mode = config.mode;
}

// Also undoes any reduction of the current bound.
void CLossRateMonitor::SetScoreUpperBound(int32_t score) {
  m_scoreUpperBound = m_currentUpperBound = score;
}

// Score and state always start afresh, but the z-test's evidence goes only after a downgrade. A
// reduced upper bound survives in either case.
void CLossRateMonitor::Reset(BandwidthState actedOn) {
  m_score = 0;
  m_state = INIT;
  if (actedOn & kDowngrading) {
    m_window = {};
    m_failureCount = 0;
    m_alleviateTimer.reset();
  }
}

void CLossRateMonitor::Update(uint32_t nowMs, float lossRate, uint32_t recvRate) {
  // The first sample is taken whole rather than averaged with zero. After 0.1, a sample of 0.3
  // gives 0.2.
  m_avgLossRate = m_hasAverage ? Blend(m_avgLossRate, lossRate, kAverageWeight) : lossRate;
  m_hasAverage = true;

  // Without a receive rate the score decides, even in z-test mode.
  if (m_config.mode == LossDetectorMode::ZTest && recvRate > 0) {
    UpdateZTestDetector(nowMs, lossRate, recvRate);
  } else {
    UpdateScoreDetector(nowMs, lossRate);
  }
}

void CLossRateMonitor::UpdateScoreDetector(uint32_t nowMs, float lossRate) {
  Score(lossRate);
  if (m_score >= m_scoreLowerBound) {
    m_state = ALLEVIATED;
    m_currentUpperBound = m_scoreUpperBound;
  } else if (m_score < 0) {
    JudgeLossyRun(nowMs);
  }
  LUMO_TRACE(Detail, "CLossRateMonitor::Update, m_avgLossRate = "
                         << m_avgLossRate << ", lossRate = " << lossRate
                         << ", m_score = " << m_score << ", m_state = " << StateToString(m_state));
}

// With a threshold of 0.1 and a score of -3, a loss of 0.04 gives 0, while 0.08 only gives -2. One
// lossy report takes a positive score to 0, and the next to -1.
void CLossRateMonitor::Score(float lossRate) {
  if (lossRate <= m_lossRateThreshold) {
    LUMO_TRACE(Detail, "CLossRateMonitor::Update, less than threshold, lossRate = "
                           << lossRate << ", m_lossRateThreshold = " << m_lossRateThreshold);
    const bool clearlyGood = lossRate < m_lossRateThreshold * kClearlyGoodShare;
    m_score = m_score < 0 && clearlyGood ? 0 : m_score + 1;
  } else {
    LUMO_TRACE(Detail, "CLossRateMonitor::Update, larger than threshold, lossRate = " << lossRate);
    m_score = m_score > 0 ? 0 : m_score - 1;
  }
}

// Expects a negative score. With a bound of 12, a run of 6 is an INCREASE and one of 12 a
// CONGESTION; a shorter run leaves the state alone.
void CLossRateMonitor::JudgeLossyRun(uint32_t nowMs) {
  if (nowMs - m_reductionStartMs >= m_scoreUpperBound * kRestoreMsPerPoint) {
    m_currentUpperBound = m_scoreUpperBound;
  }

  const int64_t run = -m_score;
  if (run >= m_currentUpperBound) {
    m_state = CONGESTION;
    if (m_insensitive) ReduceUpperBound(nowMs);
  } else if (run >= m_currentUpperBound / 2) {
    m_state = INCREASE;
  }
}

void CLossRateMonitor::ReduceUpperBound(uint32_t nowMs) {
  // Timed from the first reduction only, so later steps do not delay the restoration.
  if (m_currentUpperBound == m_scoreUpperBound) m_reductionStartMs = nowMs;
  // At least 1, or a bound below 3 would never shrink. A bound of 12 goes to 8, 4 and back to 12.
  const int32_t step = std::max(m_scoreUpperBound / kBoundLevels, 1);
  m_currentUpperBound =
      m_currentUpperBound == step ? m_scoreUpperBound : std::max(m_currentUpperBound - step, step);
}

}  // namespace lumo
