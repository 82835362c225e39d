#pragma once

#include <cstdint>

#include "kovi/resilience/loss_exponential_allocator.h"

namespace kovi {

/// Serves the media first, within its limits. FEC and retransmission follow in proportion to it,
/// and shrink together where the bandwidth is short.
class LossExponentialEvenAllocator : public LossExponentialAllocator {
 public:
  using LossExponentialAllocator::LossExponentialAllocator;

  void UpdateAdaptationFeedback(const AdaptationFeedback& feedback, uint32_t nowMs) override;
  void UpdateAllocationEvent(uint32_t nowMs) override;

 private:
  bool IsRtxProtected() const { return m_allocationMode == AllocationMode::FecOverMediaAndRtx; }
  uint32_t MediaShare(uint32_t bandwidth, float rtxRatio) const;
  uint32_t GetRTXRate(uint32_t nowMs, uint32_t media, uint32_t bandwidth);
};

}  // namespace kovi
