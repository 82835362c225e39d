#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

namespace kovi {

/// Sways the rate around its estimate: up to find room, down to drain what that has queued, and
/// then steady.
class GainCycle {
 public:
  void Update(uint32_t nowMs) {
    if (m_phase && nowMs - m_phaseStartMs <= kPhases[*m_phase].durationMs) return;
    m_phase = m_phase ? (*m_phase + 1) % std::size(kPhases) : 0;
    m_phaseStartMs = nowMs;
  }

  /// 1 before the first update.
  double GetGain() const { return m_phase ? kPhases[*m_phase].gain : 1; }

 private:
  struct Phase {
    double gain;
    uint32_t durationMs;
  };
  static constexpr Phase kPhases[] = {{1.06, 2000}, {0.94, 4000}, {1, 2000}};

  std::optional<size_t> m_phase;
  uint32_t m_phaseStartMs = 0;
};

}  // namespace kovi
