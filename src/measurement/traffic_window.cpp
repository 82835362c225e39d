#include "measurement/traffic_window.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace lumo {
namespace {

constexpr double kSecondsPerMs = 0.001;

/// A record with a receive rate proves that something arrived, even when it claims total loss.
constexpr double kSmallestDeliveredShare = 0.001;

}  // namespace

void TrafficWindow::Extend(uint32_t nowMs, uint32_t recvRate, float lossRate) {
  if (!age.started()) age.start(nowMs);
  const uint32_t elapsedMs = age.elapsed_mills(nowMs);
  if (elapsedMs <= lengthMs) return;

  const double receivedBytes = recvRate * kSecondsPerMs * (elapsedMs - lengthMs);
  const double deliveredShare = std::max(1 - double{lossRate}, kSmallestDeliveredShare);
  const auto bytes = static_cast<float>(receivedBytes / deliveredShare);
  sentBytes += bytes;
  lostBytes += bytes * lossRate;
  lengthMs = elapsedMs;
}

float TrafficWindow::RateBps(float bytes) const {
  return lengthMs == 0 ? 0 : bytes * (kBitsPerByte * kMsPerSecond) / static_cast<float>(lengthMs);
}

void CReferenceWindows::Add(uint32_t nowMs, const TrafficWindow& window, int64_t maxAgeMs) {
  std::erase_if(m_entries, [&](const Entry& entry) {
    return maxAgeMs == 0 || entry.age.elapsed_mills(nowMs) > maxAgeMs;
  });
  const float lossRate = window.sentBytes > 0 ? window.lostBytes / window.sentBytes : 1;
  m_entries.push_back({window, window.age, window.SendRateBps(), window.ThroughputBps(), lossRate});
  SumUncongested();
}

void CReferenceWindows::SumUncongested() {
  float bestThroughputBps = 0;
  float lowestLossRate = 1;
  for (const Entry& entry : m_entries) {
    bestThroughputBps = std::max(bestThroughputBps, entry.throughputBps);
    lowestLossRate = std::min(lowestLossRate, entry.lossRate);
  }

  Traffic sum;
  for (const Entry& entry : m_entries) {
    if (entry.sendRateBps * (1 - lowestLossRate) > bestThroughputBps) continue;
    sum.sentBytes += entry.traffic.sentBytes;
    sum.lostBytes += entry.traffic.lostBytes;
  }
  if (sum.sentBytes > 0) m_uncongested = sum;
}

}  // namespace lumo
