/*
 * Tests whether lowering the bandwidth lowers the loss, and calls the link lossy if it does not. A
 * loss trigger starts a detection. TakeSnapshot then notes the values before a downgrade and, for
 * a new bandwidth, restarts the loss samples, while Detect gathers samples until it can judge
 * them. The result waits in FINISHED until Reset, which turns a lossy link into ADJUSTOFF, where
 * Update watches for a change in loss that allows detection again. RestoreBandwidth and
 * RestoreCongLevel must be read before Reset, as it clears the downgrade count they depend on.
 */
#include "evaluation/inherent_loss_detector.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/number_text.h"
#include "foundations/state_text.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

// A detection ends after this time, or after this many downgrades and samples of the last one.
constexpr uint32_t kDetectDurationSec = 30;
// As the first downgrade counts twice, the eleventh one from a new bandwidth reaches this.
constexpr uint32_t kMaxDowngradeCount = 12;
constexpr int64_t kMinSampleCount = 3;

/// The loss of this first time after a downgrade still belongs to the bandwidth before it.
constexpr uint32_t kSampleDelayMs = 150;

// Once downgrades go all the way they are this far apart, unless the bandwidth is below this.
constexpr uint32_t kBottomSpacingSec = kDetectDurationSec / 2;
// That is 62,500 bytes per second, the unit of m_lastBandwidth.
constexpr uint32_t kUnspacedBandwidth = BitsToBytes(500'000);

/// A loss this low shows that the downgrades worked.
constexpr float EFFECT_THRESHOLD_LOSS_RATE = 0.05f;

// A lossy link is congested too when its loss has grown by both of these,
constexpr float kCongestionLossRise = 0.2f;
constexpr double kCongestionLossFactor = 1.5;
// and is lossy no more at this loss.
constexpr float kNegligibleLoss = 0.002f;

}  // namespace

// Detection takes the raw loss, since a smoothed one would carry loss from before a downgrade into
// the samples after it. Only ADJUSTOFF uses the smoothed one.
void CInherentLossDetector::Update(uint32_t nowMs, float lossRate, float smoothedLossRate,
                                   BandwidthState state, bool atMinimum) {
  switch (m_detectionState) {
    case IDLE:
      // At the minimum no downgrade can follow, so there would be nothing to test.
      if ((state & LOSS_TRIGGER) && !atMinimum) StartDetection(nowMs, lossRate);
      break;
    case DETECTING:
      Detect(nowMs, lossRate);
      break;
    case FINISHED:
      break;
    case ADJUSTOFF:
      WatchLossyLink(smoothedLossRate);
      break;
  }
}

bool CInherentLossDetector::IsTimeToTurnDown(uint32_t nowMs, BandwidthState state) const {
  LUMO_TRACE(Detail, "CInherentLossDetector::IsTimeToTurnDown, m_downgradeCnt = "
                         << m_downgradeCnt << ", m_highestShiftLevel = " << m_highestShiftLevel
                         << ", state = " << BandwidthStateToString(state)
                         << ", m_lastBandwidth = " << BytesToBits(m_lastBandwidth));
  // This cap outranks the exceptions below, the delay trigger included.
  if (m_downgradeCnt >= m_maxSnapshotCnt) return false;
  // Above the bottom level nothing holds a downgrade back. At the bottom, 15 s must have passed
  // since the last snapshot, unless delay is a trigger or the last noted bandwidth is low. That
  // bandwidth is 0 until the first snapshot, so the first downgrade does not wait.
  return !m_highestShiftLevel || m_snapshotTimer.overtime_sec(nowMs, kBottomSpacingSec) ||
         (state & DELAY_TRIGGER) || m_lastBandwidth < kUnspacedBandwidth;
}

void CInherentLossDetector::TakeSnapshot(uint32_t nowMs, uint32_t bandwidth,
                                         uint32_t congestLevel) {
  // Read before RestartSampling empties the samples: this is the loss at the bandwidth about to be
  // left.
  const double medianLoss = m_lossStats.Median();
  if (m_downgradeCnt == 0) {
    LUMO_TRACE(Info, "CInherentLossDetector::TakeSnapshot, rollback bandwidth = "
                         << BytesToBits(bandwidth));
    // A rollback returns to these values, so later downgrades leave the bandwidth and level alone
    // and can only raise the loss.
    m_adjustSnapshot = {bandwidth, congestLevel, static_cast<float>(medianLoss)};
    m_downgradeCnt = 1;
  }
  // A repeated bandwidth restarts this timer too, and so puts off the next downgrade at the bottom
  // level.
  m_snapshotTimer.start(nowMs);

  const bool isNew = bandwidth != m_lastBandwidth;
  LUMO_TRACE(Info,
             "CInherentLossDetector::TakeSnapshot"
                 << (isNew ? ", add snapshot" : "") << ", m_bandwidth = " << BytesToBits(bandwidth)
                 << ", loss = " << ToFixedText(medianLoss) << ", size = " << m_lossStats.Count());
  // A repeated bandwidth neither counts nor clears the samples. After Reset m_lastBandwidth is 0,
  // so the first nonzero bandwidth is new and takes the count from 1 to 2.
  if (!isNew) return;

  ++m_downgradeCnt;
  m_adjustSnapshot.m_loss = std::max(m_adjustSnapshot.m_loss, static_cast<float>(medianLoss));
  m_lastBandwidth = bandwidth;
  RestartSampling(nowMs);
}

std::optional<uint32_t> CInherentLossDetector::RestoreBandwidth() const {
  // Reset leaves the old values in m_adjustSnapshot, so only the count tells whether they belong
  // to this detection.
  if (m_downgradeCnt != 0) return m_adjustSnapshot.m_bandwidth;
  LUMO_TRACE(Warning, "CInherentLossDetector::RestoreBandwidth, No history list");
  return std::nullopt;
}

std::optional<uint32_t> CInherentLossDetector::RestoreCongLevel() const {
  if (m_downgradeCnt != 0) return m_adjustSnapshot.m_congestLevel;
  LUMO_TRACE(Warning, "InherentLossDetector::RestoreCongLevel, No history list");
  return std::nullopt;
}

void CInherentLossDetector::Reset() {
  LUMO_TRACE(Info, "InherentLossDetector::Reset");
  // The result itself is not cleared; FoundLossyLink heeds it only in FINISHED, the state left
  // here.
  m_detectionState = FoundLossyLink() ? ADJUSTOFF : IDLE;
  m_downgradeCnt = 0;
  m_lastBandwidth = 0;
  m_highestShiftLevel = false;
  m_lossStats.Reset();
}

void CInherentLossDetector::EnableAdjust() {
  m_detectionState = IDLE;
  // With 0 here, WatchLossyLink measures the loss afresh for the next lossy link.
  m_inherentLoss = 0;
}

void CInherentLossDetector::Enable(bool enable) {
  if (m_enableInherentLossDetect && !enable) Reset();
  m_enableInherentLossDetect = enable;
}

void CInherentLossDetector::StartDetection(uint32_t nowMs, float lossRate) {
  m_detectionState = DETECTING;
  if (m_downgradeCnt != 0) LUMO_TRACE(Error, "Assert failed: 0 == m_downgradeCnt");
  LUMO_TRACE(
      Info, "InherentLossDetector::Update, detecting start, time duration: " << kDetectDurationSec);
  m_detectTimer.start(nowMs);
  RestartSampling(nowMs);
  // Pushed after the restart, which would erase it, and without the sample delay, as no downgrade
  // precedes it. It gives the first snapshot a median.
  m_lossStats.Push(lossRate);
}

void CInherentLossDetector::Detect(uint32_t nowMs, float lossRate) {
  // The sample timer starts no earlier than the detection timer, so this happens when no new
  // bandwidth came for the whole duration. The verdict then waits for the sample delay and rests
  // on fresh loss.
  if (m_sampleTimer.overtime_sec(nowMs, kDetectDurationSec)) RestartSampling(nowMs);
  if (!m_sampleTimer.overtime_mills(nowMs, kSampleDelayMs)) return;
  m_lossStats.Push(lossRate);

  const bool triedEnough =
      m_downgradeCnt >= kMaxDowngradeCount && m_lossStats.Count() >= kMinSampleCount;
  if (triedEnough || m_detectTimer.overtime_sec(nowMs, kDetectDurationSec)) Conclude(lossRate);
}

void CInherentLossDetector::Conclude(float lossRate) {
  m_detectionState = FINISHED;
  if (IsLossLowEnough()) {
    m_detectionResult = Result::HasEffect;
    LUMO_TRACE(Info, "InherentLossDetector::Update, HasEffect"
                         << ", Confirm bw Adjust loss rate has been down after downgrade bandwidth"
                         << ", current loss = " << ToFixedText(lossRate)
                         << ", median loss = " << ToFixedText(m_lossStats.Median()));
  } else {
    m_detectionResult = Result::LossyLink;
    LUMO_TRACE(Info, "InherentLossDetector::Update, no effect on loss rate, lossy link, rollback"
                         << ", median loss = " << ToFixedText(m_lossStats.Median())
                         << ", m_adjustSnapshot.m_bandwidth = "
                         << BytesToBits(m_adjustSnapshot.m_bandwidth));
  }
}

void CInherentLossDetector::WatchLossyLink(float avgLossRate) {
  // The first smoothed loss in ADJUSTOFF becomes the baseline, so the rise is 0 and the same call
  // cannot find congestion.
  if (m_inherentLoss == 0) m_inherentLoss = avgLossRate;

  // Below an inherent loss of 0.4 the rise decides, above it the factor: 0.1 needs more than 0.3,
  // while 0.5 needs more than 0.75.
  if (avgLossRate - m_inherentLoss > kCongestionLossRise &&
      avgLossRate > kCongestionLossFactor * m_inherentLoss) {
    LUMO_TRACE(Info, "InherentLossDetector::Update, loss rate increase by congestion"
                         << ", avgLossRate = " << avgLossRate
                         << ", inherent loss = " << m_inherentLoss);
    EnableAdjust();
  } else if (avgLossRate <= kNegligibleLoss) {
    LUMO_TRACE(
        Info, "InherentLossDetector::Update, loss rate has been down very low, enable adjust switch"
                  << ", avgLossRate = " << avgLossRate);
    EnableAdjust();
  }
}

void CInherentLossDetector::RestartSampling(uint32_t nowMs) {
  m_lossStats.Reset();
  m_sampleTimer.start(nowMs);
}

bool CInherentLossDetector::IsLossLowEnough() const {
  const double median = m_lossStats.Median();
  const bool isLow = median <= EFFECT_THRESHOLD_LOSS_RATE;
  // After a highest median of 0.2, a median of 0.1 passes if no sample exceeds 0.2; a median of
  // 0.12 fails.
  const bool hasHalved = 2 * median <= m_adjustSnapshot.m_loss;
  const bool hasNoPeak = m_lossStats.Max() <= m_adjustSnapshot.m_loss;
  LUMO_TRACE(Info, "CInherentLossDetector::IsLossLowEnough, lossRate = "
                       << ToFixedText(median)
                       << ", m_adjustSnapshot.m_loss = " << ToFixedText(m_adjustSnapshot.m_loss)
                       << ", m_lossStats.Max() = " << ToFixedText(m_lossStats.Max())
                       << ", m_lossStats.Median() <= EFFECT_THRESHOLD_LOSS_RATE: " << isLow
                       << ", 2 * m_lossStats.Median() <= m_adjustSnapshot.m_loss: " << hasHalved
                       << ", m_lossStats.Max() <= m_adjustSnapshot.m_loss: " << hasNoPeak);
  return isLow || (hasHalved && hasNoPeak);
}

}  // namespace lumo
