#include "kovi/resilience/optimised_fec_share.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "kovi/resilience/fec_formulas.h"
#include "kovi/resilience/ratios.h"

namespace kovi {
namespace {

// The stream that a bandwidth is taken to carry.
constexpr double kBytesPerBit = 0.125;
constexpr double kPacketBytes = 1600;
constexpr double kMinPacketRate = 30;
constexpr uint32_t kMaxBlockSize = 50;
constexpr uint32_t kSmallBlockSourceCount = 2;

// The correction for residual loss: up a step with each loss, and slowly down again.
constexpr double kAdjustmentStepBps = 100000;
constexpr float kAdjustmentRise = 1;
constexpr float kAdjustmentFall = 0.0125f;
constexpr float kMinAdjustment = -1;
constexpr float kMaxAdjustment = 25;
constexpr double kMaxAdjustmentShare = 0.5;

constexpr double kMinShare = 0.1;

/// Counted in double, from the rate in bytes over the packet size.
double PacketsWithin(uint32_t delayMs, uint32_t bandwidth) {
  constexpr double kSecPerMs = 0.001;
  const double packetRate = std::max(bandwidth * kBytesPerBit / kPacketBytes, kMinPacketRate);
  return delayMs * kSecPerMs * packetRate;
}

/// A large block needs a smaller share. The more of the delay budget even the small block takes,
/// the more its share weighs.
double ShareForTarget(const OptimisedFecShare::Conditions& conditions) {
  const float smallRepairCount =
      SolveRepairCountForTarget(kSmallBlockSourceCount, conditions.loss, conditions.targetLoss);
  const float smallSize = smallRepairCount + kSmallBlockSourceCount;
  const float smallShare = smallRepairCount / smallSize;
  const double smallWeight =
      smallSize / PacketsWithin(conditions.delayBudgetMs, conditions.bandwidth);

  const uint32_t largeSize =
      OptimisedFecShare::BlockSize(conditions.bandwidth, conditions.delayBudgetMs);
  if (smallWeight >= 1 || smallSize >= static_cast<float>(largeSize)) return smallShare;

  const float largeShare =
      EstimateFractionalRepairCount(largeSize, conditions.loss, conditions.targetLoss) /
      static_cast<float>(largeSize);
  return (1 - smallWeight) * largeShare + smallWeight * smallShare;
}

}  // namespace

uint32_t OptimisedFecShare::BlockSize(uint32_t bandwidth, uint32_t delayBudgetMs) {
  const double packets = std::ceil(PacketsWithin(delayBudgetMs, bandwidth));
  return std::min(lumo::SaturateCast<uint32_t>(packets), kMaxBlockSize);
}

float OptimisedFecShare::Compute(const Conditions& conditions) const {
  // The correction is added and the sum held to its bounds in double, then rounded once.
  const double share = ShareForTarget(conditions);
  const double adjustmentBps = std::round(m_residualAdjustment) * kAdjustmentStepBps;
  const double adjustment =
      std::min(adjustmentBps / static_cast<double>(conditions.bandwidth), kMaxAdjustmentShare);

  const double lowest = conditions.probing && share <= 0 ? 0 : kMinShare;
  const double highest = ShareOfTotal(conditions.maxFecToRtpRatio);
  return static_cast<float>(std::min(std::max(lowest, share + adjustment), highest));
}

void OptimisedFecShare::OnFecFeedback(const FecFeedbackStats& stats) {
  const float change = stats.lossAfterRec == 0 ? -kAdjustmentFall : kAdjustmentRise;
  m_residualAdjustment = std::clamp(m_residualAdjustment + change, kMinAdjustment, kMaxAdjustment);
}

}  // namespace kovi
