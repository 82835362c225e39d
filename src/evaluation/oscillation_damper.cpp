#include "evaluation/oscillation_damper.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

constexpr uint32_t kMinDampingFactor = 1;
constexpr uint32_t kMinFloorHeight = 1;

/// The climb ends here, long after the damping has worn off: above a very thin band there would be
/// millions of floors.
constexpr uint32_t kTopFloor = 64;

}  // namespace

void COscillationDamper::OnUp(uint32_t bandwidth) {
  if (m_state == State::Falling) CompleteCycle();
  m_maxValueUp = std::max(m_maxValueUp, bandwidth);
  m_state = State::Rising;
  UpdateDampingFactor(bandwidth);
}

void COscillationDamper::OnDown(uint32_t bandwidth) {
  if (m_state == State::Idle) return;
  m_minValueDown = std::min(m_minValueDown, bandwidth);
  m_state = State::Falling;
}

uint32_t COscillationDamper::GetDampingFactor() {
  if (m_dampingFactor < kMinDampingFactor) {
    LUMO_TRACE(Warning,
               "COscillationDamper::GetDampingFactor(), m_dampingFactor < DAMPING_FACTOR_MIN!!!"
               ". return DAMPING_FACTOR_MIN instead");
    m_dampingFactor = kMinDampingFactor;
  }
  return m_dampingFactor;
}

void COscillationDamper::CompleteCycle() {
  if (m_minValueDown > m_maxValueUp) {
    LUMO_TRACE(Warning, "COscillationDamper::Down_Inc, m_dwMinValueDown > m_dwMaxValueUp!!!"
                            << " m_dwMinValueDown = " << m_minValueDown << ", m_dwMaxValueUp = "
                            << m_maxValueUp << ". Reset oscillation damper!");
    Reset();
  }
  UpdateFloorCount();
  Repartition();
  m_maxValueUp = 0;
  m_minValueDown = UINT32_MAX;
}

/// A swing much like the one before earns one more floor; any other costs half of them.
void COscillationDamper::UpdateFloorCount() {
  const uint32_t range = m_roof - m_ground;
  const bool stable = m_maxValueUp <= SaturatingAdd(m_roof, range) &&
                      SaturatingAdd(m_maxValueUp, range) >= m_roof &&
                      SaturatingAdd(m_minValueDown, range) >= m_ground;
  m_floorCount = stable ? std::min(m_floorCount + 1, m_maxFloorCount)
                        : std::max((m_floorCount + 1) / 2, m_minFloorCount);
}

void COscillationDamper::StartBand(uint32_t parts, const char* caller) {
  m_roof = m_maxValueUp;
  m_ground = m_minValueDown;
  m_dampingFactor = kMinDampingFactor;
  m_currentFloor = 1;
  m_currentFloorHeight = std::max((m_roof - m_ground) / parts, kMinFloorHeight);
  m_nextFloor = m_ground + m_currentFloorHeight;
  LUMO_TRACE(Debug, caller << ": m_floorCount = " << m_floorCount
                           << ", m_dampingFactor = " << m_dampingFactor << ", m_roof = " << m_roof
                           << ", m_ground = " << m_ground << ", m_currentFloorHeight = "
                           << m_currentFloorHeight << ", m_nextFloor = " << m_nextFloor);
}

bool COscillationDamper::IsAboveCurrentFloor(uint32_t value) const {
  const bool hasBand = m_ground != 0;
  return hasBand && m_nextFloor < value && m_currentFloor < kTopFloor;
}

void COscillationDamper::ClimbToFloorOfHeight(uint32_t height) {
  if (m_currentFloor < m_floorCount) {
    m_dampingFactor *= 2;
  } else if (m_currentFloor > m_floorCount) {
    m_dampingFactor = std::max(m_dampingFactor / 2, kMinDampingFactor);
  }
  ++m_currentFloor;
  m_currentFloorHeight = std::max(height, kMinFloorHeight);
  m_nextFloor = SaturatingAdd(m_nextFloor, m_currentFloorHeight);
}

void COscillationDamper::Reset() {
  m_roof = m_ground = m_nextFloor = m_currentFloorHeight = m_maxValueUp = 0;
  m_floorCount = m_currentFloor = 1;
  m_minValueDown = UINT32_MAX;
  m_dampingFactor = kMinDampingFactor;
}

void CEquipartitionDamper::Repartition() {
  if (!HasSwung()) {
    LUMO_TRACE(Debug, "CEquipartitionDamper::Repartition, m_maxValueUp <= m_minValueDown!!!"
                          << " m_minValueDown = " << m_minValueDown
                          << ", m_maxValueUp = " << m_maxValueUp << ". Reset oscillation damper!");
    return Reset();
  }
  StartBand(m_floorCount, "COscillationDamper::Down_Inc");
}

void CEquipartitionDamper::UpdateDampingFactor(uint32_t value) {
  while (IsAboveCurrentFloor(value)) {
    ClimbToFloorOfHeight(m_currentFloorHeight);
    LUMO_TRACE(Debug, "CEquipartitionDamper::UpdateDampingFactor: current value = "
                          << value << ", m_dwNextFloor = " << m_nextFloor << ", m_dwRoof = "
                          << m_roof << ", m_dwCurrentFloorHeight = " << m_currentFloorHeight
                          << ", m_dwDampingFactor = " << m_dampingFactor);
  }
}

void CExpopartitionDamper::Repartition() {
  if (!HasSwung()) {
    LUMO_TRACE(Warning, "CExpopartitionDamper::Repartition, m_maxValueUp <= m_minValueDown!!!"
                            << " m_minValueDown = " << m_minValueDown << ", m_maxValueUp = "
                            << m_maxValueUp << ". Reset oscillation damper!");
    return Reset();
  }
  StartBand(/*parts=*/2, "CExpopartitionDamper::Down_Inc");
}

void CExpopartitionDamper::UpdateDampingFactor(uint32_t value) {
  while (IsAboveCurrentFloor(value)) {
    ClimbToFloorOfHeight(NextFloorHeight());
    LUMO_TRACE(Debug, "CExpopartitionDamper::UpdateDampingFactor: current val = "
                          << value << ", m_nextFloor = " << m_nextFloor << ", m_roof = " << m_roof
                          << ", m_currentFloorHeight = " << m_currentFloorHeight
                          << ", m_dampingFactor = " << m_dampingFactor);
  }
}

uint32_t CExpopartitionDamper::NextFloorHeight() const {
  if (m_currentFloor + 1 < m_floorCount) return SaturatingSub(m_roof, m_nextFloor) / 2;
  if (m_currentFloor > m_floorCount) return SaturatingSub(m_nextFloor, m_roof);
  return m_currentFloorHeight;
}

}  // namespace lumo
