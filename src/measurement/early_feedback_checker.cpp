#include "measurement/early_feedback_checker.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

// An early record needs more than one packet, over this long, and a delay above this, in 0.1 ms.
constexpr int32_t kMinIntervalMs = 50;
constexpr int64_t kNegligibleQDelay = 50;

// The limits of the climb that it needs, in 0.1 ms.
constexpr int64_t kSmallestClimb = 5;
constexpr int64_t kLargestClimb = 20;

constexpr int64_t kSmoothingParts = 16;

/// One part of `minor` to fifteen of `major`.
int64_t Mix(int64_t major, int64_t minor) {
  return ((kSmoothingParts - 1) * major + minor) / kSmoothingParts;
}

int64_t Smooth(int64_t average, int64_t sample) {
  return average == 0 ? sample : Mix(average, sample);
}

}  // namespace

void CEarlyFeedbackChecker::Update(uint32_t qdelay, uint32_t rate, uint32_t size, uint32_t nowMs) {
  m_lastTickMs = nowMs;
  if (m_firstTickMs == 0 || WrappingDiff(m_firstTickMs, nowMs) > 0) m_firstTickMs = nowMs;

  // The delay rises slowly and falls fast, so that jitter does not look like a climb.
  if (m_smoothQDelay == 0) {
    m_smoothQDelay = m_startQDelay = qdelay;
  } else {
    m_smoothQDelay =
        qdelay > m_smoothQDelay ? Mix(m_smoothQDelay, qdelay) : Mix(qdelay, m_smoothQDelay);
  }

  if (rate > 0) m_smoothRate = Smooth(m_smoothRate, rate);
  if (size > 0) {
    m_smoothSize = Smooth(m_smoothSize, size);
    ++m_packetCount;
  }
}

bool CEarlyFeedbackChecker::CanFeedback() const {
  const int32_t intervalMs = WrappingDiff(m_lastTickMs, m_firstTickMs);
  if (intervalMs < kMinIntervalMs || m_packetCount <= 1 || m_smoothQDelay <= kNegligibleQDelay) {
    return false;
  }

  const int64_t climb = m_smoothQDelay - m_startQDelay;
  const int64_t requiredClimb = RequiredClimb();
  if (climb <= requiredClimb) return false;

  LUMO_TRACE(Detail, "CEarlyFeedbackChecker::CanFeedback: true, m_smoothQDelay = "
                         << m_smoothQDelay << ", m_startQDelay = " << m_startQDelay
                         << ", qDelayDeltaFromStart = " << climb
                         << ", qDelayDelta = " << requiredClimb
                         << ", m_packetCount = " << m_packetCount << ", interval = " << intervalMs);
  return true;
}

// The longer a packet takes at the stream's rate, the more a single one moves the delay.
int64_t CEarlyFeedbackChecker::RequiredClimb() const {
  if (m_smoothSize == 0 || m_smoothRate == 0) return kLargestClimb;
  return std::clamp(m_smoothSize * kMsPerSecond / m_smoothRate, kSmallestClimb, kLargestClimb);
}

void CEarlyFeedbackChecker::Reset() {
  m_startQDelay = m_smoothQDelay;
  m_packetCount = 0;
  m_firstTickMs = m_lastTickMs = 0;
}

}  // namespace lumo
