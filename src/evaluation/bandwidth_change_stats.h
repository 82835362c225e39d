#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <lumo/evaluator_metrics.h>

namespace lumo {

/// Counts how the reported bandwidth moves. Any thread may read it while another records.
class CBandwidthChangeStats {
 public:
  void Enable(bool enable) { m_enabled = enable; }
  bool IsEnabled() const { return m_enabled; }

  /// What stands in for the lowest and highest bandwidth while none has been recorded.
  void SetCurrentBandwidth(uint32_t bandwidth) {
    m_currentBandwidth.store(bandwidth, std::memory_order_relaxed);
  }

  /// A jump is a change by configuration, from which the counts start over.
  void RecordBandwidthChange(uint32_t bandwidth, bool jump);

  /// While it is off, the counts stay as they are.
  BandwidthMetrics GetAndReset();

 private:
  enum class Direction { None, Up, Down };

  void RecordStep(uint32_t bandwidth);
  void RestartAt(uint32_t bandwidth);

  std::atomic<bool> m_enabled = false;
  std::atomic<uint32_t> m_currentBandwidth = 0;

  std::mutex m_mutex;  ///< Guards what follows.
  BandwidthMetrics m_metrics;
  uint32_t m_lastBandwidth = 0;
  Direction m_lastDirection = Direction::None;
};

}  // namespace lumo
