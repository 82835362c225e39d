#include "foundations/quantile_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr size_t kLastMarker = CP2QuantileEstimator::kMarkerCount - 1;

/// How far each marker's desired position moves with one sample: its quantile.
constexpr auto kIncrements = [] {
  std::array<double, kLastMarker + 1> increments{};
  for (size_t i = 0; i <= kLastMarker; ++i) increments[i] = static_cast<double>(i) / kLastMarker;
  return increments;
}();

}  // namespace

CP2QuantileEstimator::CP2QuantileEstimator() {
  for (size_t i = 0; i < kMarkerCount; ++i) {
    m_positions[i] = static_cast<double>(i + 1);
    m_desiredPositions[i] = kLastMarker * kIncrements[i] + 1;
  }
}

void CP2QuantileEstimator::Add(double sample) {
  for (uint32_t lagging = Advance(sample); lagging != 0; lagging &= lagging - 1) {
    MoveMarker(static_cast<size_t>(std::countr_zero(lagging)));
  }
}

uint32_t CP2QuantileEstimator::Advance(double sample) {
  if (m_heightCount < kMarkerCount) {
    InsertSorted(sample);
    return 0;
  }

  m_heights.front() = std::min(m_heights.front(), sample);
  m_heights.back() = std::max(m_heights.back(), sample);

  // The sample pushes every marker above it, and the last one always, one position on.
  for (size_t i = 1; i < kLastMarker; ++i) m_positions[i] += m_heights[i] > sample ? 1.0 : 0.0;
  m_positions.back() += 1;
  for (size_t i = 0; i < kMarkerCount; ++i) m_desiredPositions[i] += kIncrements[i];

  // Which markers lag is a matter of chance, so they are marked without a branch for each.
  uint32_t lagging = 0;
  for (size_t i = 1; i < kLastMarker; ++i) {
    lagging |= static_cast<uint32_t>(std::abs(m_desiredPositions[i] - m_positions[i]) >= 1) << i;
  }
  return lagging;
}

void CP2QuantileEstimator::InsertSorted(double sample) {
  size_t place = m_heightCount++;
  for (; place > 0 && m_heights[place - 1] > sample; --place) {
    m_heights[place] = m_heights[place - 1];
  }
  m_heights[place] = sample;
}

/// Moves a marker one position toward its desired one, if that is free. The new height lies on the
/// parabola through the marker and its neighbours, unless that would put the markers out of order;
/// then it lies on the line to the neighbour that is approached.
void CP2QuantileEstimator::MoveMarker(size_t marker) {
  const double lag = m_desiredPositions[marker] - m_positions[marker];
  const double step = std::copysign(1.0, lag);
  const size_t neighbour = marker - 1 + 2 * static_cast<size_t>(lag > 0);
  const double gap = std::abs(m_positions[neighbour] - m_positions[marker]);
  if (gap <= 1) return;

  const double below = m_heights[marker - 1];
  const double above = m_heights[marker + 1];
  const double gapBelow = m_positions[marker] - m_positions[marker - 1];
  const double gapAbove = m_positions[marker + 1] - m_positions[marker];
  double& height = m_heights[marker];

  const double parabolic = height + step / (gapBelow + gapAbove) *
                                        ((gapBelow + step) * (above - height) / gapAbove +
                                         (gapAbove - step) * (height - below) / gapBelow);
  if (below < parabolic && parabolic < above) {
    height = parabolic;
  } else {
    height += (m_heights[neighbour] - height) / gap;
  }
  m_positions[marker] += step;
}
