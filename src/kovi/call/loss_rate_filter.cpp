#include "kovi/call/loss_rate_filter.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"

namespace kovi {
namespace {

// An average keeps this much of its past once its span has gone by.
constexpr float kRetainedAfterSpan = 0.005f;
constexpr float kSlowSpanMs = 20'000;
constexpr float kFastSpanMs = 2000;

// The slow loss drops to the smoothed one when that has been this much lower for this long.
constexpr float kLossTolerance = 0.001f;
constexpr uint32_t kLossHoldMs = 5000;

constexpr float kNegligibleBaseLoss = 0.0001f;
/// Times the root of the base loss: how far the loss strays from it by chance.
constexpr float kLossDeviationFactor = 0.1f;
/// In 0.1 ms: a round trip this far above its base level has a queue in it.
constexpr float kQueuingRttExcess = 300;

float Retained(uint32_t elapsedMs, float spanMs) {
  return std::pow(kRetainedAfterSpan, static_cast<float>(elapsedMs) / spanMs);
}

float Blend(float average, float sample, float retained) {
  return retained * average + (1 - retained) * sample;
}

}  // namespace

void LossRateFilter::Update(uint32_t nowMs, float loss, uint32_t receiveBps, uint32_t rtt) {
  if (!m_initialised) {
    Start(nowMs, loss, receiveBps);
    return;
  }

  const uint32_t elapsedMs = nowMs - m_lastMs;
  const float slow = Retained(elapsedMs, kSlowSpanMs);
  const float fast = Retained(elapsedMs, kFastSpanMs);
  m_smoothedLoss = Blend(m_smoothedLoss, loss, fast);
  UpdateSlowLoss(elapsedMs, slow);
  m_slowLossMaxima.Update(nowMs, m_slowLoss);
  m_rateMaxima.Update(nowMs, receiveBps);
  if (rtt != 0) {
    m_smoothedRtt = Blend(m_smoothedRtt, static_cast<float>(rtt), fast);
    m_rttMaxima.Update(nowMs, m_smoothedRtt);
  }

  const float baseLoss = GetBaseLoss();
  if (receiveBps > m_rateBps) {
    m_rateBps = receiveBps;
  } else if (m_smoothedLoss > baseLoss + kLossDeviationFactor * std::sqrt(baseLoss)) {
    const uint32_t deliveredBps = lumo::Scale(m_rateBps, 1 - m_smoothedLoss + baseLoss);
    ApproachRate(std::max(deliveredBps, m_rateMaxima.Current()), slow);
  } else if (rtt != 0 && m_smoothedRtt > m_rttMaxima.Smallest() + kQueuingRttExcess) {
    // The time is not taken, so each further report of a queue weighs more than the last.
    ApproachRate(m_rateMaxima.Current(), slow);
    return;
  } else if (m_rateMaxima.Largest() > m_rateBps) {
    ApproachRate(m_rateMaxima.Largest(), slow);
  }
  m_lastMs = nowMs;
}

void LossRateFilter::Start(uint32_t nowMs, float loss, uint32_t receiveBps) {
  m_initialised = true;
  m_lastMs = nowMs;
  m_rateBps = receiveBps;
  m_smoothedLoss = m_slowLoss = loss;
  m_rateMaxima.Restart(nowMs, receiveBps);
  m_rttMaxima.Restart(nowMs);
  m_slowLossMaxima.Restart(nowMs);
  m_slowLossMaxima.Update(nowMs, loss);
}

void LossRateFilter::UpdateSlowLoss(uint32_t elapsedMs, float retained) {
  const bool below = m_smoothedLoss < m_slowLoss - kLossTolerance;
  m_belowSlowLossMs = below ? lumo::SaturatingAdd(m_belowSlowLossMs, elapsedMs) : 0;
  if (m_belowSlowLossMs < kLossHoldMs) {
    m_slowLoss = Blend(m_slowLoss, m_smoothedLoss, retained);
  } else {
    m_slowLoss = m_smoothedLoss;
    m_belowSlowLossMs = 0;
  }
}

float LossRateFilter::GetBaseLoss() const {
  const float baseLoss = m_slowLossMaxima.Smallest();
  return baseLoss < kNegligibleBaseLoss ? 0 : baseLoss;
}

void LossRateFilter::ApproachRate(uint32_t targetBps, float retained) {
  const float rate = Blend(static_cast<float>(m_rateBps), static_cast<float>(targetBps), retained);
  m_rateBps = std::min(m_rateMaxima.Largest(), lumo::SaturateCast<uint32_t>(rate));
}

}  // namespace kovi
