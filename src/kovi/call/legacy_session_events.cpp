// How a legacy session splits its share into media, FEC and retransmission.

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/state_masks.h"
#include "foundations/trace.h"
#include "kovi/call/legacy_session.h"
#include "kovi/resilience/hybrid_fec_ctrl.h"

namespace kovi {
namespace {

using Event = Call::BandwidthEvent;
using lumo::SaturatingAdd;
using lumo::SaturatingSub;

/// The encoder is not troubled with a rise of up to one part in this many.
constexpr uint32_t kHysteresisParts = 10;

// Goes out in the RtxConfig whenever retransmission is enabled.
constexpr uint8_t kMaxRetransmissions = 10;

// The state is a mask in which several bits may be set, so the order of the tests is a ranking.
// With both the maximum and the up bit set the answer is AtMaximum, and with none of the tested
// bits it is Hold.
BandwidthState ToEventState(lumo::BandwidthState state) {
  if ((state & lumo::BANDWIDTH_REACH_MAX) != 0) return BandwidthState::AtMaximum;
  if ((state & lumo::BANDWIDTH_UP) != 0) return BandwidthState::Up;
  if ((state & lumo::BANDWIDTH_HIGHESTLEVEL) != 0) return BandwidthState::HighestLevel;
  return (state & lumo::kDowngrading) != 0 ? BandwidthState::Down : BandwidthState::Hold;
}

}  // namespace

// The builder for the mode fills in the rates, and the fields common to all modes follow. This is
// no plain read: hysteresis may record the reported media rate, so an extra call can change what
// the next one returns.
Event LegacySession::GetBandwidthEvent() {
  Event event = BuildEvent(DecideResilienceMode());
  event.session_bandwidth =
      SaturatingAdd(event.media_bandwidth, SaturatingAdd(event.fec_bandwidth, event.rtx_bandwidth));
  // FEC is enabled exactly when it has a rate. The builders set rtx_enable themselves, since
  // retransmission can be on at a rate of 0.
  event.fec_enable = event.fec_bandwidth != 0;
  event.bandwidth_state = ToEventState(m_call.m_evaluatedState);
  event.dRed_recommended = m_fec->IsLossBurstDetected();
  event.allocated_bandwidth = m_allocatedBps;
  event.allocated_with_oversubscription = m_allocatedWithOversubscription;
  return event;
}

Event LegacySession::BuildEvent(ResilienceMode mode) {
  const bool adapting = m_call.m_rateAdaptation;
  switch (mode) {
    case ResilienceMode::Rtx:
      return adapting ? GetCurrentBandwidthUnderRtxMode()
                      : GetCurrentBandwidthUnderRtxModeWithNoRateAda();
    case ResilienceMode::Hybrid:
      // Without the hybrid controller there is no allocation to ask for, so the mode is served by
      // alternating between FEC and retransmission.
      if (m_hybridFec == nullptr) return GetCurrentBandwidthUnderAlternatingMode();
      return adapting ? GetCurrentBandwidthUnderHybridMode()
                      : GetCurrentBandwidthUnderHybridModeWithNoRateAda();
    case ResilienceMode::RtxPadding:
    case ResilienceMode::FecPadding:
      return GetCurrentBandwidthWithProbingPadding(mode == ResilienceMode::RtxPadding);
    default:
      // Mode None also ends here, but without hysteresis, so it leaves m_reportedMediaBps
      // untouched.
      return GetCurrentBandwidthUnderFecMode(mode != ResilienceMode::None);
  }
}

// Stops at 0 when the media is held above the share by its minimum. With a share of 100,000 and
// media at 150,000, nothing is left.
uint32_t LegacySession::RestOfAllocation(uint32_t usedBps) const {
  return SaturatingSub(m_allocatedBps, usedBps);
}

/// Holds back a small rise of the media. Padding takes up the difference; other protection shrinks
/// with the media.
void LegacySession::ApplyHysteresis(uint32_t& mediaBps, uint32_t& protectionBps, bool probing) {
  const uint32_t lastBps = m_reportedMediaBps;
  const uint32_t riseBps = SaturatingSub(mediaBps, lastBps);
  // With a last rate of 1,000,000, a rise to 1,080,000 is held back. Protection of 216,000 then
  // becomes 200,000, or 296,000 when probing. A fall gives a rise of 0 and passes at once.
  const bool smallRise = riseBps != 0 && riseBps <= lastBps / kHysteresisParts;
  // Media that has reached its maximum is let through, and a last rate below the present minimum
  // is not repeated.
  if (smallRise && mediaBps != m_maxMediaBps && lastBps >= m_minMediaBps) {
    protectionBps = probing ? SaturatingAdd(protectionBps, riseBps)
                            : static_cast<uint32_t>(uint64_t{protectionBps} * lastBps / mediaBps);
    mediaBps = lastBps;
  }
  // A held rate stays the base, so small rises add up: 1,050,000 is held at 1,000,000, but
  // 1,110,000 then passes.
  m_reportedMediaBps = mediaBps;
}

Event LegacySession::GetCurrentBandwidthUnderFecMode(bool withHysteresis) {
  const bool probing =
      m_fecConfig.probeRateBps != 0 || (m_call.m_probeOnDowngrade && m_fec->IsDowngrading());
  FecSplit split = SplitAllocationForFec(probing);
  if (withHysteresis) ApplyHysteresis(split.mediaBps, split.fecBps, probing);
  return {.media_bandwidth = split.mediaBps, .probing = probing, .fec_bandwidth = split.fecBps};
}

auto LegacySession::SplitAllocationForFec(bool probing) const -> FecSplit {
  const uint32_t publishedFecBps = m_fecConfig.fecBudgetBps;
  // An equal total means the configuration was made for this very allocation.
  if (m_fecConfig.totalBudgetBps == m_allocatedBps) {
    // The limits may have moved since it was published.
    const uint32_t mediaBps = ClampMedia(RestOfAllocation(publishedFecBps));
    // Taken again after the clamp. With a share of 1,000,000 and FEC of 200,000, media capped at
    // 600,000 leaves 400,000: probing uses it all, otherwise FEC stays at 200,000. Media raised to
    // 900,000 cuts FEC to 100,000.
    const uint32_t restBps = RestOfAllocation(mediaBps);
    return {mediaBps, probing ? restBps : std::min(publishedFecBps, restBps)};
  }
  // A static controller is split by its block, unless it is dynamic and published no FEC; that
  // case goes on to the tests below.
  if (GetFecType() == FecType::Static && (!IsFecDynamic() || publishedFecBps != 0)) {
    return SplitByStaticBlock(m_allocatedBps);
  }
  if (m_fecConfig.totalBudgetBps == 0) return {ClampMedia(m_allocatedBps), 0};
  return SplitByFecRatio(m_allocatedBps, probing);
}

Event LegacySession::SplitByRtxRate() const {
  const uint32_t rtxBps = GetRtxBandwidthForMedia(m_allocatedBps);
  const uint32_t restBps = RestOfAllocation(rtxBps);
  // The ratio is taken before the clamp, so that retransmission shrinks with the media. From
  // 1,000,000 with 200,000 for retransmission the ratio is 0.25, and media capped at 400,000 gets
  // 100,000.
  const float ratio = restBps == 0 ? 0 : static_cast<float>(rtxBps) / static_cast<float>(restBps);
  const uint32_t mediaBps = ClampMedia(restBps);
  return {.media_bandwidth = mediaBps, .rtx_bandwidth = lumo::Scale(mediaBps, ratio)};
}

Event LegacySession::GetCurrentBandwidthUnderRtxMode() {
  Event event = SplitByRtxRate();
  const bool probing = IsProbing();
  // This precedes the hysteresis, which then adds any held rise to the padding and keeps the total
  // unchanged.
  if (probing) event.rtx_bandwidth = RestOfAllocation(event.media_bandwidth);
  ApplyHysteresis(event.media_bandwidth, event.rtx_bandwidth, probing);
  event.probing = probing;
  event.rtx_enable = true;
  return event;
}

Event LegacySession::GetCurrentBandwidthUnderRtxModeWithNoRateAda() const {
  Event event = SplitByRtxRate();
  event.rtx_enable = event.rtx_bandwidth != 0 || HasRecentLoss();
  return event;
}

Event LegacySession::GetCurrentBandwidthUnderAlternatingMode() {
  // The FEC controller says which of the two is in force now. Retransmission stays enabled either
  // way.
  if (GetFecCtrlResilienceMode() == ResilienceMode::Rtx) return GetCurrentBandwidthUnderRtxMode();
  Event event = GetCurrentBandwidthUnderFecMode();
  event.rtx_enable = true;
  return event;
}

Event LegacySession::GetCurrentBandwidthWithProbingPadding(bool asRtx) {
  const bool probing = IsProbing();
  Event event = {.media_bandwidth = ClampMedia(m_allocatedBps), .probing = probing};
  // One reference serves both kinds of padding. Without probing the chosen field stays 0.
  uint32_t& paddingBps = asRtx ? event.rtx_bandwidth : event.fec_bandwidth;
  if (probing) paddingBps = RestOfAllocation(event.media_bandwidth);
  ApplyHysteresis(event.media_bandwidth, paddingBps, probing);
  event.rtx_enable = asRtx && probing;
  return event;
}

Event LegacySession::GetCurrentBandwidthUnderHybridMode() {
  const ResilienceAllocation advice = m_hybridFec->GetAllocation();
  const bool probing = IsProbing();
  // Advice of 0 for the media falls back to the whole allocation.
  uint32_t mediaBps =
      ClampMedia(advice.mediaBandwidth != 0 ? advice.mediaBandwidth : m_allocatedBps);
  const uint32_t restBps = RestOfAllocation(SaturatingAdd(mediaBps, advice.fecBandwidth));
  // Probing fills what media and FEC leave. If nothing is left, the advised rate stands.
  uint32_t rtxBps = probing && restBps != 0 ? restBps : advice.rtxBandwidth;
  ApplyHysteresis(mediaBps, rtxBps, probing);

  CALL_TRACE(Detail, "GetCurrentBandwidthUnderHybridMode event.media = "
                         << advice.mediaBandwidth << ", media = " << mediaBps
                         << ", event.rtxBandwidth = " << advice.rtxBandwidth
                         << ", event.fecBandwidth = " << advice.fecBandwidth << ", combined = "
                         << SaturatingAdd(advice.mediaBandwidth, advice.rtxBandwidth)
                         << ", compensatingRtxRate = " << rtxBps << " bps, probing = " << probing);
  return {.media_bandwidth = mediaBps,
          .probing = probing,
          .rtx_enable = probing || rtxBps != 0 || HasRecentLoss(),
          .fec_bandwidth = advice.fecBandwidth,
          .rtx_bandwidth = rtxBps};
}

Event LegacySession::GetCurrentBandwidthUnderHybridModeWithNoRateAda() const {
  const ResilienceAllocation advice = m_hybridFec->GetAllocation();
  CALL_TRACE(Detail,
             "GetCurrentBandwidthUnderHybridModeWithNoRateAda event.media = "
                 << advice.mediaBandwidth << ", event.rtxBandwidth = " << advice.rtxBandwidth
                 << ", event.fecBandwidth = " << advice.fecBandwidth
                 << ", combined = " << SaturatingAdd(advice.mediaBandwidth, advice.rtxBandwidth));
  // The media goes out at its maximum, whatever the allocation or the advice says.
  return {.media_bandwidth = m_maxMediaBps,
          .rtx_enable = advice.rtxBandwidth != 0 || HasRecentLoss(),
          .fec_bandwidth = advice.fecBandwidth,
          .rtx_bandwidth = advice.rtxBandwidth};
}

RtxConfig LegacySession::GetOutgoingRtxConfig() {
  const Event event = GetBandwidthEvent();
  // The total leaves out FEC.
  RtxConfig config = {.bw = SaturatingAdd(event.media_bandwidth, event.rtx_bandwidth),
                      .rtxBandwidth = event.rtx_bandwidth};
  // With retransmission off, the config carries its rates and otherwise its defaults.
  if (event.rtx_enable == 0) return config;

  config.rtxMode = m_policy.rtxPolicy.mode;
  config.maxResilienceDelaySec = m_maxResilienceDelaySec;
  config.maxRetransmissions = kMaxRetransmissions;
  config.probing = IsProbing();
  config.kind = m_hybridFec != nullptr ? RtxConfigKind::Hybrid : RtxConfigKind::Plain;
  if (m_hybridFec != nullptr) config.allocatorRtxMode = m_hybridFec->GetRtxMode();
  return config;
}

}  // namespace kovi
