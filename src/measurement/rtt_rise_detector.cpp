#include "measurement/rtt_rise_detector.h"

#include "foundations/arithmetic.h"

namespace lumo {
namespace {

/// Samples further apart than this say nothing about a slope.
constexpr uint32_t kLongestIntervalMs = 2000;
constexpr float kDecay = 0.75f;

constexpr float kSmallestRiseMs = 30;

/// A drain is due when a packet sent now can expect a longer round trip than this.
constexpr float kLongestExpectedRttMs = 3000;

// How long a drain waits for the round-trip time to fall, and then for each further low.
constexpr uint32_t kFirstFallWaitMs = 60'000;
constexpr uint32_t kNextFallWaitMs = 1000;

}  // namespace

void CRTTRiseDetector::Update(uint32_t nowMs, int32_t rttMs) {
  Accumulate(nowMs, static_cast<float>(rttMs));

  if (!m_drainRequired) {
    if (!IsSteep(static_cast<float>(rttMs))) return;
    m_drainRequired = true;
    m_lowestRttMs = rttMs;
    m_drainDeadlineMs = nowMs + kFirstFallWaitMs;
  } else if (rttMs < m_lowestRttMs) {
    m_lowestRttMs = rttMs;
    m_drainDeadlineMs = nowMs + kNextFallWaitMs;
  } else if (WrappingDiff(nowMs, m_drainDeadlineMs) > 0) {
    m_drainRequired = false;
  }
}

void CRTTRiseDetector::Accumulate(uint32_t nowMs, float rttMs) {
  const uint32_t elapsedMs = nowMs - m_lastTickMs;
  const bool continues = m_initialised && elapsedMs <= kLongestIntervalMs;
  m_intervalMs = m_intervalMs * kDecay + static_cast<float>(elapsedMs);
  m_riseMs = (rttMs - m_lastRttMs) + m_riseMs * kDecay;
  if (!continues || (!m_drainRequired && m_riseMs <= 0)) m_intervalMs = m_riseMs = 0;

  m_initialised = true;
  m_lastTickMs = nowMs;
  m_lastRttMs = rttMs;
}

bool CRTTRiseDetector::IsSteep(float rttMs) const {
  return m_riseMs > kSmallestRiseMs && m_intervalMs > m_riseMs &&
         rttMs * m_intervalMs > (m_intervalMs - m_riseMs) * kLongestExpectedRttMs;
}

}  // namespace lumo
