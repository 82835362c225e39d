#include "kovi/call/session_policy.h"

#include "foundations/arithmetic.h"
#include "kovi/call/call_error.h"

namespace kovi {
namespace {

/// The headers of a repair packet make it larger than the packets that it protects.
constexpr double kStaticFecHeaderAllowance = 1.1;

bool AreBandwidthsValid(const Call::SessionPolicy& policy) {
  return policy.max_media_bandwidth != 0 &&
         policy.min_media_bandwidth <= policy.max_media_bandwidth &&
         policy.max_media_bandwidth <= policy.max_session_bandwidth;
}

bool IsFecValid(const Call::FecPolicy& fec, RtxMode rtxMode) {
  const bool repairs = rtxMode == RtxMode::Repair || rtxMode == RtxMode::RepairAlternate;
  switch (fec.type) {
    case FecType::None:
      return true;
    case FecType::Static:
      return fec.fixed.K != 0 && fec.fixed.R != 0 &&
             uint32_t{fec.fixed.K} + fec.fixed.R <= kMaxFecBlockK;
    case FecType::Dynamic:
      return fec.dynamic.maxFecToRtpRatio >= 0;
    case FecType::Hybrid:
      return repairs && fec.hybrid.allocationMode <= AllocationMode::FecOverMediaAndRtx &&
             fec.hybrid.maxFecToRtpRatio >= 0;
    case FecType::Padding:
      return rtxMode == RtxMode::None;
    case FecType::Alternating:
      return repairs && fec.alternating.maxFecToRtpRatio >= 0;
  }
  return false;
}

}  // namespace

void ValidatePolicy(const Call::SessionPolicy& policy) {
  const Call::FecPolicy& fec = policy.fecPolicy;
  const RtxMode rtxMode = policy.rtxPolicy.mode;
  Require(AreBandwidthsValid(policy), CallError::InvalidBandwidthPolicy);
  Require(IsFecValid(fec, rtxMode), CallError::InvalidFecPolicy);
  if (fec.type == FecType::Static) {
    CheckFecBandwidth(fec.fixed, policy.min_media_bandwidth, policy.max_session_bandwidth);
  }
  Require(rtxMode != RtxMode::ProbingPadding || fec.type == FecType::None,
          CallError::InvalidFecPolicy);
}

double StaticFecBlockOverhead(const Call::FecPolicy::StaticParams& block) {
  return (block.K + block.R) * kStaticFecHeaderAllowance / block.K;
}

float StaticFecOverhead(const Call::FecPolicy::StaticParams& block) {
  return static_cast<float>(StaticFecBlockOverhead(block));
}

uint32_t CheckFecBandwidth(const Call::FecPolicy::StaticParams& block, uint32_t mediaBps,
                           uint32_t limitBps) {
  const uint32_t neededBps = lumo::Scale(mediaBps, StaticFecOverhead(block));
  Require(neededBps <= limitBps, CallError::BandwidthTooLowForFec);
  return neededBps;
}

}  // namespace kovi
