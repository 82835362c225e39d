#pragma once

#include <cstdint>

namespace kovi {

/// A rate that is cut by each loss event and then grows along a cubic curve: fast at first, slowly
/// around the rate at which the loss came, and fast again beyond it. In bits per second.
class CubicRateState {
 public:
  /// The floor prevails over a lower cap. However flat the curve, the rate regains a cut at the
  /// floor within a minute of reports.
  void SetRange(uint32_t floorBps, uint32_t capBps, float reportsPerMinute);

  void Reset(uint32_t rateBps);

  /// Takes one report and answers the rate. The report after a cut changes nothing, because it
  /// cannot show the effect yet.
  uint32_t Update(bool lossEvent, float loss = 0);

 private:
  uint32_t Limit(uint32_t rateBps) const;
  void Cut(float loss);
  void Grow();

  uint32_t m_rateBps = 0;
  uint32_t m_floorBps = 0;
  uint32_t m_capBps = UINT32_MAX;
  uint32_t m_minIncrementBps = 0;
  bool m_justCut = false;
  float m_steps = 0;           ///< Since the last cut.
  float m_stepsToPlateau = 0;  ///< From the last cut to the rate before it.
};

}  // namespace kovi
