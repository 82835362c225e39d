#include "kovi/estimator/loss_event_window.h"

#include <algorithm>

#include "foundations/arithmetic.h"

namespace koviv2 {
namespace {

using lumo::SaturatingAdd;

constexpr size_t kBucketCount = 51;

}  // namespace

LossEventWindow::LossEventWindow(int32_t maxConsecutiveLoss)
    : m_maxConsecutiveLoss(static_cast<uint32_t>(std::max(maxConsecutiveLoss, 1))),
      m_buckets(kBucketCount) {}

void LossEventWindow::add(uint64_t nowNs, int32_t lost) {
  const bool isFirst = m_buckets.empty();
  if (lost < 0 && !isFirst) takeBackLoss(nowNs);
  LossEventCount& newest = m_buckets.countsFor(nowNs);
  newest.packets = SaturatingAdd(newest.packets, 1);
  if (lost <= 0 || isFirst) return;

  const auto packets = static_cast<uint32_t>(lost);
  newest.lost = SaturatingAdd(newest.lost, packets);
  newest.events = SaturatingAdd(newest.events, (packets - 1) / m_maxConsecutiveLoss + 1);
}

/// From the newest bucket while that is open and has a loss, else from the one before it.
void LossEventWindow::takeBackLoss(uint64_t nowNs) {
  const size_t newest = m_buckets.size() - 1;
  const bool fromNewest = m_buckets.isNewestOpen(nowNs) && m_buckets[newest].counts.lost != 0;
  if (!fromNewest && newest == 0) return;
  uint32_t& lost = m_buckets[fromNewest ? newest : newest - 1].counts.lost;
  lost = lumo::SaturatingSub(lost, 1);
}

LossEventCount LossEventWindow::count(int64_t windowNs) const {
  LossEventCount sum;
  const size_t first = m_buckets.firstInWindow(m_buckets.lastAdditionNs(), windowNs);
  for (size_t i = first; i < m_buckets.size(); ++i) {
    const LossEventCount& counts = m_buckets[i].counts;
    sum = {SaturatingAdd(sum.packets, counts.packets), SaturatingAdd(sum.lost, counts.lost),
           SaturatingAdd(sum.events, counts.events)};
  }
  if (sum.lost == 0) sum.events = 0;
  return sum;
}

}  // namespace koviv2
