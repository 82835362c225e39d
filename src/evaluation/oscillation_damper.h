#pragma once

#include <cstdint>

#include "foundations/log_prefix.h"

namespace lumo {

/// Slows upgrades down as they near the bandwidth at which the last downgrade began. Each swing of
/// the bandwidth leaves a band between a roof and a ground, which is divided into floors. Every
/// floor climbed toward the roof doubles the damping factor, and every floor above it halves it.
class COscillationDamper : public kovi::CLogPrefix {
 public:
  COscillationDamper(uint32_t maxFloorCount, uint32_t minFloorCount)
      : m_maxFloorCount(maxFloorCount), m_minFloorCount(minFloorCount) {}

  // Each takes the bandwidth that the change led to.
  void OnUp(uint32_t bandwidth);
  void OnDown(uint32_t bandwidth);

  /// What an upgrade's step is divided by; at least 1.
  uint32_t GetDampingFactor();

 protected:
  /// Makes the last swing the band. Without one, starts over.
  virtual void Repartition() = 0;

  /// Climbs the floors below `value`.
  virtual void UpdateDampingFactor(uint32_t value) = 0;

  bool HasSwung() const { return m_minValueDown < m_maxValueUp; }

  /// Stands on the first floor of the last swing, which takes one of `parts` of its height.
  void StartBand(uint32_t parts, const char* caller);

  bool IsAboveCurrentFloor(uint32_t value) const;
  void ClimbToFloorOfHeight(uint32_t height);
  void Reset();

  uint32_t m_roof = 0;
  uint32_t m_ground = 0;
  uint32_t m_floorCount = 1;
  uint32_t m_nextFloor = 0;  ///< The bandwidth at which the current floor ends.
  uint32_t m_currentFloor = 1;
  uint32_t m_currentFloorHeight = 0;
  uint32_t m_maxValueUp = 0;
  uint32_t m_minValueDown = UINT32_MAX;
  uint32_t m_dampingFactor = 1;

 private:
  enum class State { Idle, Rising, Falling };

  void CompleteCycle();
  void UpdateFloorCount();

  const uint32_t m_maxFloorCount;
  const uint32_t m_minFloorCount;
  State m_state = State::Idle;
};

/// For TCP: floors of equal height.
class CEquipartitionDamper final : public COscillationDamper {
 public:
  using COscillationDamper::COscillationDamper;

 private:
  void Repartition() override;
  void UpdateDampingFactor(uint32_t value) override;
};

/// For UDP: floors that halve toward the roof, and double above it.
class CExpopartitionDamper final : public COscillationDamper {
 public:
  using COscillationDamper::COscillationDamper;

 private:
  void Repartition() override;
  void UpdateDampingFactor(uint32_t value) override;
  uint32_t NextFloorHeight() const;
};

}  // namespace lumo
