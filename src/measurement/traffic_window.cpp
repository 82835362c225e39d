/*
 * Estimates what was sent and lost over stretches of time, and sums those in which the path was
 * not overloaded. Feedback records lengthen a window, whose totals then join the reference
 * windows. Adding one drops the old entries first, then renews the best throughput and loss, and
 * sums last, because the sum is judged by those best values.
 */
#include "measurement/traffic_window.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace lumo {
namespace {

constexpr double kSecondsPerMs = 0.001;

/// A record with a receive rate proves that something arrived, even when it claims total loss.
constexpr double kSmallestDeliveredShare = 0.001;

// Zero needs its own test: an age of 0 ms is not above 0, so a window opened in this very
// millisecond would otherwise stay.
bool IsOld(tick_timer age, uint32_t nowMs, int64_t maxAgeMs) {
  return maxAgeMs == 0 || age.elapsed_mills(nowMs) > maxAgeMs;
}

bool IsOlder(tick_timer age, tick_timer other, uint32_t nowMs) {
  return age.elapsed_mills(nowMs) > other.elapsed_mills(nowMs);
}

}  // namespace

void TrafficWindow::Extend(uint32_t nowMs, uint32_t recvRate, float lossRate) {
  if (!age.started()) age.start(nowMs);
  const uint32_t elapsedMs = age.elapsed_mills(nowMs);
  if (elapsedMs <= lengthMs) return;

  // At 100,000 bytes per second, 200 ms more and a loss of 0.2, 20,000 bytes arrived, so 25,000
  // were sent and 5,000 lost.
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

void CReferenceWindows::Best::Consider(const Entry& entry) {
  // A tie goes to the entry considered later, which puts off the next full search.
  if (entry.throughputBps >= throughputBps) {
    throughputBps = entry.throughputBps;
    throughputAge = entry.age;
  }
  if (entry.lossRate <= lossRate) {
    lossRate = entry.lossRate;
    lossAge = entry.age;
  }
}

void CReferenceWindows::Add(uint32_t nowMs, const TrafficWindow& window, int64_t maxAgeMs) {
  DropOlderThan(nowMs, maxAgeMs);
  if (IsOld(m_best.throughputAge, nowMs, maxAgeMs) || IsOld(m_best.lossAge, nowMs, maxAgeMs)) {
    FindBest();
  }

  if (!m_entries.empty() && IsOlder(window.age, m_entries.back().age, nowMs)) m_oldestFirst = false;
  // A window without traffic counts as total loss, so that it cannot pass for a loss-free one.
  const float lossRate = window.sentBytes > 0 ? window.lostBytes / window.sentBytes : 1;
  m_entries.push_back({window, window.age, window.SendRateBps(), window.ThroughputBps(), lossRate});
  m_best.Consider(m_entries.back());
  SumUncongested();
}

void CReferenceWindows::DropOlderThan(uint32_t nowMs, int64_t maxAgeMs) {
  if (m_entries.empty()) return;
  const auto isOld = [=](const Entry& entry) { return IsOld(entry.age, nowMs, maxAgeMs); };
  const auto isOlder = [=](const Entry& a, const Entry& b) { return IsOlder(a.age, b.age, nowMs); };

  // To a tick that has gone back, the windows after it look the oldest of all.
  if (m_oldestFirst && !isOlder(m_entries.back(), m_entries.front())) {
    // In this order the old entries are all at the front, and the search ends at the first that is
    // not old.
    m_entries.erase(m_entries.begin(), std::ranges::find_if_not(m_entries, isOld));
  } else {
    std::erase_if(m_entries, isOld);
    m_oldestFirst = std::ranges::is_sorted(m_entries, isOlder);
  }
}

void CReferenceWindows::FindBest() {
  Best best;
  for (const Entry& entry : m_entries) best.Consider(entry);
  m_best = best;
}

void CReferenceWindows::SumUncongested() {
  Traffic sum;
  for (const Entry& entry : m_entries) {
    // With a best loss of 0.02 and a best throughput of 980 kbps, a window sent at 900 would
    // deliver 882 and counts; one at 1,200 would deliver 1,176 and is left out.
    if (entry.sendRateBps * (1 - m_best.lossRate) > m_best.throughputBps) continue;
    sum.sentBytes += entry.traffic.sentBytes;
    sum.lostBytes += entry.traffic.lostBytes;
  }
  // When no window with traffic qualifies, the previous sum stays in use.
  if (sum.sentBytes > 0) m_uncongested = sum;
}

}  // namespace lumo
