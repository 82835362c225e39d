#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

/// Estimates the minimum, the 5 %, 10 %, ... 95 % quantiles and the maximum of a stream without
/// keeping it: the P² algorithm of Jain and Chlamtac, with 21 markers.
class CP2QuantileEstimator {
 public:
  static constexpr size_t kMarkerCount = 21;

  CP2QuantileEstimator();

  void Add(double sample);

  /// Adds one sample to each estimator, as Add does. Their moves are interleaved, so that the
  /// arithmetic of one estimator overlaps that of the next; each takes the same steps as alone.
  template <size_t N>
  static void AddEach(const std::array<CP2QuantileEstimator*, N>& estimators,
                      const std::array<double, N>& samples);

  /// The quantiles, ascending. Until there are as many samples as markers, the samples themselves.
  std::span<const double> Heights() const { return {m_heights.data(), m_heightCount}; }

 private:
  using Markers = std::array<double, kMarkerCount>;

  /// Takes in a sample and answers the markers that lag their desired positions, one bit each.
  uint32_t Advance(double sample);
  void InsertSorted(double sample);
  void MoveMarker(size_t marker);

  size_t m_heightCount = 0;
  Markers m_heights{};
  Markers m_positions;  ///< Whole numbers, strictly increasing.
  Markers m_desiredPositions;
};

template <size_t N>
void CP2QuantileEstimator::AddEach(const std::array<CP2QuantileEstimator*, N>& estimators,
                                   const std::array<double, N>& samples) {
  std::array<uint32_t, N> lagging;
  for (size_t i = 0; i < N; ++i) lagging[i] = estimators[i]->Advance(samples[i]);
  for (bool moving = true; moving;) {
    moving = false;
    for (size_t i = 0; i < N; ++i) {
      if (lagging[i] == 0) continue;
      estimators[i]->MoveMarker(static_cast<size_t>(std::countr_zero(lagging[i])));
      lagging[i] &= lagging[i] - 1;
      moving = true;
    }
  }
}
