#include "evaluation/udp_loss_rollback.h"

#include <algorithm>
#include <utility>

#include "foundations/arithmetic.h"
#include "foundations/state_masks.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// A loss has increased when it exceeds the median both by a margin and by a factor.
struct LossIncrease {
  float margin;
  double factor;

  float Over(double median) const {
    return static_cast<float>(std::max(median + margin, factor * median));
  }
};

constexpr LossIncrease kSmallIncrease{.margin = 0.02f, .factor = 2};
constexpr LossIncrease kLargeIncrease{.margin = 0.04f, .factor = 4};

/// Loss, or a difference of loss, that is too small to mean anything.
constexpr double kLossNoise = 0.002;

// How many increases in a row are only held.
constexpr uint32_t kToleratedOnCleanPath = 1;
constexpr uint32_t kToleratedOnLossyPath = 3;

/// A snapshot is worth going back to when the bandwidth is more than this many times its own.
constexpr double kWorthwhileRatio = 1.05;

// Without one, the bandwidth falls to this share of what gets through, but no lower than the second
// share of itself.
constexpr float kDeliveredRatio = 0.95f;
constexpr double kDeepestCutRatio = 0.85;

bool IsWellBelow(const LossRollbackRecord& snapshot, uint32_t bandwidth) {
  return bandwidth > kWorthwhileRatio * snapshot.bandwidth;
}

/// The rate to send so that `recvRate` arrives. At total loss there is none.
uint32_t SendRateFor(uint32_t recvRate, float lossRate) {
  return lossRate < 1 ? SaturateCast<uint32_t>(static_cast<float>(recvRate) / (1 - lossRate)) : 0;
}

uint32_t CutForLoss(uint32_t bandwidth, float lossRate) {
  const float delivered = (1 - lossRate) * static_cast<float>(bandwidth);
  return std::max(SaturateCast<uint32_t>(delivered * kDeliveredRatio),
                  Scale(bandwidth, kDeepestCutRatio));
}

}  // namespace

CUDPLossRollback::Action CUDPLossRollback::Process(bool probing, float lossRate, uint32_t recvRate,
                                                   uint32_t bandwidth, BandwidthState state) {
  constexpr BandwidthState kWatched = BANDWIDTH_UP | BANDWIDTH_LOSS_RATE_INC | BANDWIDTH_RTT_INC;
  if (state & kDowngrading) {
    Reset();
    return Action::None;
  }
  if (state != BANDWIDTH_HOLD && !(state & kWatched)) return Action::None;

  if (state & BANDWIDTH_UP) ++m_upCount;
  if (!probing && m_upCount > 0) m_lossStats.Push(lossRate);
  const float previousLoss = std::exchange(m_lastLoss, lossRate);

  const bool lossRising = state & BANDWIDTH_LOSS_RATE_INC;
  if (probing && !m_snapshots.empty() && (lossRising || HasLossIncreased(lossRate, previousLoss))) {
    ++m_lossIncreasedCount;
    return lossRising || m_lossIncreasedCount > ToleratedIncreases()
               ? Rollback(lossRate, bandwidth, recvRate)
               : Hold(lossRate, bandwidth);
  }

  m_lossIncreasedCount = 0;
  const bool isNormal = m_snapshots.empty() || lossRate <= MedianLoss() + kLossNoise;
  return isNormal ? Update(lossRate, bandwidth, recvRate) : Action::None;
}

uint32_t CUDPLossRollback::RestoreSnapshot(bool keepSnapshot) {
  if (m_snapshots.empty()) return 0;
  const LossRollbackRecord snapshot = m_snapshots.back();
  if (!keepSnapshot) m_snapshots.pop_back();
  ResetStats();
  return Scale(snapshot.bandwidth, 1 - snapshot.lossRate);
}

void CUDPLossRollback::Reset() {
  m_snapshots.clear();
  ResetStats();
}

bool CUDPLossRollback::HasLossIncreased(float lossRate, float previousLoss) const {
  const double median = MedianLoss();
  return (m_enabled && lossRate > kLargeIncrease.Over(median)) ||
         (lossRate >= previousLoss && lossRate > kSmallIncrease.Over(median));
}

uint32_t CUDPLossRollback::ToleratedIncreases() const {
  return m_lossStats.Mean() >= kLossNoise ? kToleratedOnLossyPath : kToleratedOnCleanPath;
}

CUDPLossRollback::Action CUDPLossRollback::Update(float lossRate, uint32_t bandwidth,
                                                  uint32_t recvRate) {
  m_snapshots.push_back({bandwidth, recvRate, lossRate});
  LUMO_TRACE(Detail, "CUDPLossRollback::Update, update snapshot, bandwidth = "
                         << BytesToBits(bandwidth) << ", medianLossRate = " << MedianLoss()
                         << ", lossRate = " << lossRate << ", lossIncreasedCount = "
                         << m_lossIncreasedCount << ", snapshotCount = " << m_snapshots.size());
  return Action::Snapshot;
}

CUDPLossRollback::Action CUDPLossRollback::Hold(float lossRate, uint32_t bandwidth) const {
  LUMO_TRACE(Debug, "CUDPLossRollback::Hold, action[hold], lossRate = "
                        << lossRate << ", medianLossRate = " << MedianLoss() << ", maxLossRate = "
                        << m_lossStats.Max() << ", bandwidth = " << BytesToBits(bandwidth)
                        << ", record.bandwidth = " << BytesToBits(m_snapshots.back().bandwidth)
                        << ", lossIncreasedCount = " << m_lossIncreasedCount << ", snapshotCount = "
                        << m_snapshots.size() << ", loss rate increase after bandwidth increase");
  return Action::Hold;
}

/// Leaves the bandwidth to go back to in the newest snapshot.
CUDPLossRollback::Action CUDPLossRollback::Rollback(float lossRate, uint32_t bandwidth,
                                                    uint32_t recvRate) {
  while (m_snapshots.size() > 1 && !IsWellBelow(m_snapshots.back(), bandwidth)) {
    m_snapshots.pop_back();
  }
  LossRollbackRecord& record = m_snapshots.back();
  if (!IsWellBelow(record, bandwidth)) record.bandwidth = CutForLoss(bandwidth, lossRate);
  record.bandwidth = std::min(record.bandwidth, SendRateFor(recvRate, record.lossRate));

  LUMO_TRACE(Info, "CUDPLossRollback::Rollback, action[down], lossRate = "
                       << lossRate << ", medianLossRate = " << MedianLoss() << ", meanLossRate = "
                       << m_lossStats.Mean() << ", bandwidth = " << BytesToBits(bandwidth)
                       << ", receiveRate = " << BytesToBits(recvRate)
                       << ", record.bandwidth = " << BytesToBits(record.bandwidth)
                       << ", record.recvRate = " << BytesToBits(record.recvRate)
                       << ", record.lossRate = " << record.lossRate << ", lossIncreasedCount = "
                       << m_lossIncreasedCount << ", snapshotCount = " << m_snapshots.size()
                       << ", loss rate increase after bandwidth increase");
  return Action::Rollback;
}

void CUDPLossRollback::ResetStats() {
  m_lossStats.Reset();
  m_lastLoss = 0;
  m_upCount = 0;
  m_lossIncreasedCount = 0;
}

}  // namespace lumo
