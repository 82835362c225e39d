/*
 * Copies the call's toggles into the estimator settings, where a toggle that is absent leaves the
 * caller's value as it was, and traces the result.
 */
#include "service/estimator_toggles.h"

#include <algorithm>
#include <cstdint>

#include "foundations/arithmetic.h"
#include "foundations/service_trace.h"
#include "service/feature_toggles.h"

namespace lumo {

void ConfigureLBEToggles(koviv2::BandwidthEstimatorSettings& settings,
                         const ozuStore::OzuConfigHelper& store) {
  if (!HasCallId(store)) return;
  // The toggle can only switch the estimator on. If the caller has already enabled it, it stays
  // enabled and the options below still apply.
  if (IsToggleOn(store, Toggle::LossEstimatorEnable)) settings.lbeEnabled = 1;
  if (settings.lbeEnabled == 0) return;

  if (IsToggleOn(store, Toggle::LossEstimatorThroughputTracker)) settings.throughputTracker = 1;
  if (IsToggleOn(store, Toggle::LossEstimatorVerboseLog)) settings.verboseLog = 1;
  if (const auto rttMs = ReadToggle(store, Toggle::LossEstimatorConstRttMs)) {
    // The setting is in tenths of a millisecond, so 50 ms is stored as 500. A huge value saturates
    // instead of wrapping round to a short time.
    settings.constRtt = SaturatingMul(rttMs->ToUint32(), kTenthsPerMs);
  }
  if (const auto rate = ReadToggle(store, Toggle::LossEstimatorPeakDecayPerSec)) {
    settings.peakDecayRatePerSec = rate->ToUint32();
  }
  if (const auto count = ReadToggle(store, Toggle::LossEstimatorMaxConsecutiveLoss)) {
    settings.maxConsecLoss = count->ToInt();
  }
  if (const auto windowMs = ReadToggle(store, Toggle::LossEstimatorAccumWindowMs)) {
    // Keeps the window within the range of a signed 32-bit number: 3'000'000'000 becomes
    // 2'147'483'647.
    settings.lossAccumWindowMs = std::min<uint32_t>(windowMs->ToUint32(), INT32_MAX);
  }
  if (IsToggleOn(store, Toggle::LossEstimatorWeightedBackoff)) settings.weightedBackoff = 1;

  SERVICE_TRACE_BARE(
      Info, "ConfigureLBEToggles, LBE config: enabled="
                << settings.lbeEnabled << ", throughputTracker=" << settings.throughputTracker
                << ", verboseLog=" << settings.verboseLog
                << ", constRtt(ms)=" << settings.constRtt / kTenthsPerMs << ", peakDecayRatePerSec="
                << settings.peakDecayRatePerSec << ", maxConsecLoss=" << settings.maxConsecLoss
                << ", lossAccumWindowMs=" << settings.lossAccumWindowMs
                << ", weightedBackoff=" << settings.weightedBackoff);
}

}  // namespace lumo
