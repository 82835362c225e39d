#pragma once

// What follows from a session's policy alone.

#include <cstdint>

#include <kovi/call.h>

namespace kovi {

/// Fails with the first thing that is wrong with the policy.
void ValidatePolicy(const Call::SessionPolicy& policy);

/// Media with its static FEC, over the media alone.
double StaticFecBlockOverhead(const Call::FecPolicy::StaticParams& block);
/// The same, rounded to a float.
float StaticFecOverhead(const Call::FecPolicy::StaticParams& block);

/// What this much media needs with its static FEC. Fails when that is above the limit.
uint32_t CheckFecBandwidth(const Call::FecPolicy::StaticParams& block, uint32_t mediaBps,
                           uint32_t limitBps);

/// Where a FEC policy keeps its largest FEC-to-RTP ratio; null for a type that has none.
template <typename Policy>
auto FindMaxFecToRtpRatio(Policy& policy) -> decltype(&policy.dynamic.maxFecToRtpRatio) {
  if (policy.type == FecType::Dynamic) return &policy.dynamic.maxFecToRtpRatio;
  if (policy.type == FecType::Hybrid) return &policy.hybrid.maxFecToRtpRatio;
  if (policy.type == FecType::Alternating) return &policy.alternating.maxFecToRtpRatio;
  return nullptr;
}

}  // namespace kovi
