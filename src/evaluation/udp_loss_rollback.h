#pragma once

#include <cstdint>

#include <lumo/bandwidth_state.h>

#include "foundations/log_prefix.h"
#include "foundations/ring_buffer.h"
#include "foundations/running_stats.h"

namespace lumo {

/// A moment at which the loss was normal.
struct LossRollbackRecord {
  uint32_t bandwidth = 0;
  uint32_t recvRate = 0;
  float lossRate = 0;
};

/// Catches the loss that a probe causes before the monitors call it congestion. It first holds the
/// bandwidth, and then takes it back to a snapshot from before the loss.
class CUDPLossRollback : public kovi::CLogPrefix {
 public:
  enum class Action { None, Snapshot, Hold, Rollback };

  /// Takes in one evaluation, before its decision.
  Action Process(bool probing, float lossRate, uint32_t recvRate, uint32_t bandwidth,
                 BandwidthState state);

  /// Carries a rollback out: answers what got through at the newest snapshot, or 0 without one.
  uint32_t RestoreSnapshot(bool keepSnapshot);

  /// The loss that is normal for the path.
  double MedianLoss() const { return m_lossStats.Median(); }

  /// Whether a large loss counts as an increase even while it falls.
  void Enable(bool enable) { m_enabled = enable; }

  void Reset();

 private:
  static constexpr size_t kMaxSnapshots = 3;

  bool HasLossIncreased(float lossRate, float previousLoss) const;
  uint32_t ToleratedIncreases() const;
  Action Update(float lossRate, uint32_t bandwidth, uint32_t recvRate);
  Action Hold(float lossRate, uint32_t bandwidth) const;
  Action Rollback(float lossRate, uint32_t bandwidth, uint32_t recvRate);
  void ResetStats();

  bool m_enabled = false;
  koviv2::RingBuffer<LossRollbackRecord> m_snapshots{kMaxSnapshots};
  CRunningStats m_lossStats;  ///< Outside probes, since the first upgrade.
  float m_lastLoss = 0;
  uint32_t m_upCount = 0;
  uint32_t m_lossIncreasedCount = 0;  ///< In a row.
};

}  // namespace lumo
