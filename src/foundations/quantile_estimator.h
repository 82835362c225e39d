#pragma once

#include <array>
#include <cstddef>
#include <span>

/// Estimates the minimum, the 5 %, 10 %, ... 95 % quantiles and the maximum of a stream without
/// keeping it: the P² algorithm of Jain and Chlamtac, with 21 markers.
class CP2QuantileEstimator {
 public:
  static constexpr size_t kMarkerCount = 21;

  CP2QuantileEstimator();

  void Add(double sample);

  /// The quantiles, ascending. Until there are as many samples as markers, the samples themselves.
  std::span<const double> Heights() const { return {m_heights.data(), m_heightCount}; }

 private:
  using Markers = std::array<double, kMarkerCount>;

  void InsertSorted(double sample);
  void MoveMarker(size_t marker);

  size_t m_heightCount = 0;
  Markers m_heights{};
  Markers m_positions;  ///< Whole numbers, strictly increasing.
  Markers m_desiredPositions;
};
