#pragma once

#include <cstdint>

#include "kovi/resilience/feedback.h"

namespace kovi {

/// Works out the smallest share of a bandwidth with which FEC reaches a target loss. The formulas
/// take losses to be independent, so the share is corrected by what the receiver still misses.
class OptimisedFecShare {
 public:
  struct Conditions {
    uint32_t bandwidth;  ///< Bits per second; not 0.
    uint32_t delayBudgetMs;
    float loss;
    float targetLoss;
    double maxFecToRtpRatio;
    bool probing;
  };

  /// The largest block that can be sent within the delay budget, in packets.
  static uint32_t BlockSize(uint32_t bandwidth, uint32_t delayBudgetMs);

  /// From 0 to less than 1.
  float Compute(const Conditions& conditions) const;

  void OnFecFeedback(const FecFeedbackStats& stats);
  void Reset() { m_residualAdjustment = 0; }

 private:
  float m_residualAdjustment = 0;  ///< In steps of a fixed rate.
};

}  // namespace kovi
