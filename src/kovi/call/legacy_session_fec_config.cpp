// What a legacy session keeps of its FEC controller's settings, and what it hands to the encoder.

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/number_text.h"
#include "foundations/trace.h"
#include "kovi/call/legacy_session.h"
#include "kovi/call/session_policy.h"
#include "kovi/call/time_units.h"
#include "kovi/resilience/hybrid_fec_ctrl.h"

namespace kovi {
namespace {

using lumo::SaturateCast;
using lumo::SaturatingAdd;
using lumo::SaturatingSub;

/// Of a full packet of 1500 bytes.
constexpr uint32_t kBitsPerPacket = 12'000;

bool SendsFec(const FecConfig& config) {
  return config.fecBudgetBps != 0 || config.probeRateBps != 0;
}

// The cap also stands in when there is no media to divide by. With 300,000 bps of FEC over 600,000
// of media the ratio is 0.5, or 0.4 under a cap of 0.4.
float CappedFecRatio(uint32_t fecBps, uint32_t mediaBps, float maxRatio) {
  if (mediaBps == 0) return maxRatio;
  return std::min(static_cast<float>(fecBps) / static_cast<float>(mediaBps), maxRatio);
}

}  // namespace

void LegacySession::OnFecConfigChange(const FecConfig& config, uint32_t /*nowMs*/) {
  // The kept settings start again from the clamped total and a ratio of 0, so a helper that
  // returns early leaves no FEC from the previous configuration behind.
  m_fecConfig = {.totalBudgetBps = ClampMedia(config.totalBudgetBps)};
  m_fecRatio = 0;
  switch (GetFecType()) {
    case FecType::Static:
      KeepStaticFecConfig(config);
      break;
    case FecType::Dynamic:
    case FecType::Alternating:
      KeepDynamicFecConfig(config);
      break;
    case FecType::Hybrid:
      KeepHybridFecConfig(config);
      break;
    case FecType::None:
    case FecType::Padding:
      break;
  }
}

void LegacySession::KeepStaticFecConfig(const FecConfig& config) {
  // A static policy that may switch its FEC off keeps the bare reset here. GetMinBandwidth later
  // reads targetR to tell whether the block's overhead belongs in the minimum.
  if (IsFecDynamic() && config.fecBudgetBps == 0) return;
  m_fecConfig = BuildStaticFecConfig(config.totalBudgetBps);
  m_fecRatio = static_cast<float>(StaticFecBlockOverhead(m_policy.fecPolicy.fixed) - 1);
}

void LegacySession::KeepDynamicFecConfig(const FecConfig& config) {
  if (SendsFec(config)) {
    const float maxRatio = *FindMaxFecToRtpRatio(m_policy.fecPolicy);
    const uint32_t mediaBudgetBps = SaturatingSub(config.totalBudgetBps, config.fecBudgetBps);
    // The ratio must be stored before SplitByFecRatio runs, because that reads it to divide the
    // total. A total of 1,000,000 with 200,000 of FEC gives 0.25, if the cap allows.
    m_fecRatio = CappedFecRatio(config.fecBudgetBps, mediaBudgetBps, maxRatio);

    const bool probing = config.probeRateBps != 0;
    const FecSplit split = SplitByFecRatio(config.totalBudgetBps, probing);
    m_fecConfig = config;
    m_fecConfig.targetR =
        std::min(config.targetR, SaturateCast<int32_t>(kDynamicBlockK * maxRatio));
    // The split can miss the given total: raising media to its minimum can exceed it, and lowering
    // media to its maximum can leave some unused.
    m_fecConfig.totalBudgetBps = SaturatingAdd(split.mediaBps, split.fecBps);
    m_fecConfig.probeRateBps = probing ? m_fecConfig.totalBudgetBps : 0;
    m_fecConfig.fecBudgetBps = split.fecBps;
    // At 12,000 bits a packet, 600,000 bps of media passes as 50 packets a second.
    UpdateEstimateFECEncoderStats(kDefaultResilienceDelaySec, split.mediaBps / kBitsPerPacket);
  }
  m_fecConfig.kind = FecConfigKind::Dynamic;
}

void LegacySession::KeepHybridFecConfig(const FecConfig& config) {
  const ResilienceAllocation advice = m_hybridFec->GetAllocation();
  // Without media there is no ratio to take. Leaving here keeps the earlier m_hybridRtxRatio,
  // while m_fecRatio has already been set to 0.
  if (advice.mediaBandwidth == 0) return;
  m_hybridRtxRatio = advice.rtxBandwidth / advice.mediaBandwidth;
  m_fecRatio = CappedFecRatio(config.fecBudgetBps, advice.mediaBandwidth,
                              m_policy.fecPolicy.hybrid.maxFecToRtpRatio);

  const uint32_t packetRate = GetProtectedPacketRate(advice.mediaBandwidth);
  const float delaySec = GetEffectiveFecDelay(packetRate);
  // The packets that come while the block is open. At 50 packets a second and a block of 20, the
  // delay is 0.4 s and K comes back as 20; a delay capped at 0.2 s gives 10.
  const float blockK = delaySec * static_cast<float>(packetRate);
  CALL_TRACE(Detail, "OnFecConfigChange, effectiveFecDelay = "
                         << delaySec * lumo::kMsPerSecond << ", packetRate = " << packetRate
                         << ", mediaBudget = " << advice.mediaBandwidth << ", K = " << blockK
                         << ", max_K = " << m_encodeStats.max_K << ", avg_K = "
                         << m_encodeStats.avg_K << ", fecRate = " << m_encodeStats.fecRate);
  m_hybridFec->SetEffectiveFecDelay(SecondsToMs(delaySec));
  UpdateEstimateFECEncoderStats(delaySec, packetRate);

  m_fecConfig = config;
  m_fecConfig.probeRateBps = config.probeRateBps != 0 ? config.totalBudgetBps : 0;
  m_fecConfig.delayBudgetMs = SecondsToMs(delaySec);
  // A slow stream could otherwise end with an empty block: 2 packets a second for 0.4 s make 0.8.
  m_fecConfig.max_K = std::max(SaturateCast<uint32_t>(blockK), 1U);
  m_fecConfig.kind = FecConfigKind::Hybrid;
}

/// The packets a second that go into hybrid FEC blocks.
uint32_t LegacySession::GetProtectedPacketRate(uint32_t mediaBps) const {
  uint32_t packetRate = m_senderReport.mediaPacketRate;
  if (m_policy.fecPolicy.hybrid.allocationMode == AllocationMode::FecOverMediaAndRtx) {
    packetRate = SaturatingAdd(packetRate, m_senderReport.rtxPacketRate);
  }
  // Until the sender report has a packet rate, the bandwidth stands in for it. Under 12,000 bps
  // this still gives 0, for which GetEffectiveFecDelay has a default.
  return packetRate != 0 ? packetRate : mediaBps / kBitsPerPacket;
}

/// The seconds for which a block stays open.
float LegacySession::GetEffectiveFecDelay(uint32_t packetRate) const {
  // The encoder's max_K counts only once its statistics show a FEC rate; before that, a full
  // dynamic block is assumed.
  const uint32_t blockK = m_encodeStats.fecRate != 0 ? m_encodeStats.max_K : kDynamicBlockK;
  const float fillSec = packetRate != 0
                            ? static_cast<float>(blockK) / static_cast<float>(packetRate)
                            : kDefaultResilienceDelaySec;
  return std::min(fillSec, m_maxResilienceDelaySec);
}

void LegacySession::UpdateEstimateFECEncoderStats(float delaySec, uint32_t packetRate) {
  const uint32_t blockK = std::clamp(lumo::Scale(packetRate, delaySec), 1U, kDynamicBlockK);
  CALL_TRACE(Detail, "UpdateEstimateFECEncoderStats estimatedK = " << blockK);
  m_fec->UpdateFecEncoderStats({.max_K = blockK, .avg_K = blockK, .state = m_encodeStats.state});
}

auto LegacySession::SplitByStaticBlock(uint32_t totalBps) const -> FecSplit {
  // The minimum must not exceed the session's maximum, as std::clamp requires. The result is never
  // below m_minMediaBps, so the subtraction further down cannot wrap.
  const uint32_t usableBps = std::clamp(totalBps, m_minMediaBps, m_policy.max_session_bandwidth);
  const double fecShare = 1 - 1 / StaticFecBlockOverhead(m_policy.fecPolicy.fixed);
  // FEC gives way to the minimum of media. An overhead of 1.25 is a share of 0.2, so 100,000 bps
  // would give FEC 20,000, but with a minimum of 90,000 it gets 10,000.
  const uint32_t fecBps = std::min(lumo::Scale(usableBps, fecShare), usableBps - m_minMediaBps);
  return {ClampMedia(usableBps - fecBps), fecBps};
}

auto LegacySession::SplitByFecRatio(uint32_t totalBps, bool probing) const -> FecSplit {
  // Without FEC, the rounding of a large total must not pass for some.
  const uint32_t byRatioBps =
      m_fecRatio == 0 ? totalBps
                      : SaturateCast<uint32_t>(static_cast<float>(totalBps) / (m_fecRatio + 1));
  const uint32_t mediaBps = ClampMedia(byRatioBps);
  // A probe fills the total, so FEC takes whatever the media limit leaves. With a total of
  // 1,000,000, a ratio of 0.25 and media held to 600,000, that is 400,000; without a probe it is
  // 200,000, since the share by ratio was 800,000.
  if (probing) return {mediaBps, SaturatingSub(totalBps, mediaBps)};

  uint32_t fecBps = SaturatingSub(totalBps, std::max(mediaBps, byRatioBps));
  // This limit goes by the media after clamping: with 600,000 bps and a maximum of 0.25, FEC falls
  // from 200,000 to 150,000. An alternating session skips it.
  if (GetFecType() == FecType::Dynamic) {
    fecBps = std::min(fecBps, lumo::Scale(mediaBps, m_policy.fecPolicy.dynamic.maxFecToRtpRatio));
  }
  return {mediaBps, fecBps};
}

FecConfig LegacySession::BuildStaticFecConfig(uint32_t totalBps) const {
  const Call::FecPolicy::StaticParams& block = m_policy.fecPolicy.fixed;
  const FecSplit split = SplitByStaticBlock(totalBps);
  return {.targetR = block.R,
          .totalBudgetBps = split.mediaBps + split.fecBps,
          .fecBudgetBps = split.fecBps,
          .fecToRtpRatio = static_cast<double>(block.R) / block.K,
          .max_K = block.K,
          .kind = FecConfigKind::Static};
}

// The amounts come from the present bandwidth event and the block settings from what
// OnFecConfigChange kept; a hybrid session takes everything but the test for 0 from the latter.
FecConfig LegacySession::GetOutgoingFecConfig() {
  const Call::BandwidthEvent event = GetBandwidthEvent();
  const uint32_t totalBps = event.session_bandwidth;
  if (totalBps == 0) {
    CALL_TRACE(Error, "GetOutgoingFecConfig, totalBudgetBps = 0, should never happen.");
    return {};
  }

  const FecConfig budgets = {.totalBudgetBps = totalBps,
                             .probeRateBps = event.probing != 0 ? totalBps : 0,
                             .fecBudgetBps = event.fec_bandwidth};
  switch (GetFecType()) {
    case FecType::Static:
      // A probe alone adds no FEC here. Of the budget only its being nonzero matters, since the
      // block's shape sets the amount.
      return budgets.fecBudgetBps != 0 ? BuildStaticFecConfig(totalBps) : budgets;
    case FecType::Dynamic:
    case FecType::Alternating:
      return SendsFec(budgets) ? AddDynamicSettings(budgets) : budgets;
    case FecType::Hybrid:
      return GetOutgoingHybridFecConfig();
    case FecType::None:
    case FecType::Padding:
      break;
  }
  return {.totalBudgetBps = totalBps};
}

FecConfig LegacySession::AddDynamicSettings(FecConfig config) const {
  const uint32_t mediaBps = config.totalBudgetBps - config.fecBudgetBps;
  config.targetR = m_fecConfig.targetR;
  // With no media the ratio is sent as 0, not as the maximum that CappedFecRatio would choose.
  config.fecToRtpRatio = mediaBps == 0 ? 0 : static_cast<double>(config.fecBudgetBps) / mediaBps;
  config.delayBudgetMs = m_fecConfig.delayBudgetMs;
  config.max_K = kDynamicBlockK;
  config.kind = FecConfigKind::Dynamic;
  config.dynamicFecMode = m_fecConfig.dynamicFecMode;
  if (config.dynamicFecMode == DynamicFecMode::Optimised) {
    config.optimised = 1;
    config.networkLoss = m_fecConfig.networkLoss;
    config.targetLoss = m_fecConfig.targetLoss;
  }
  return config;
}

FecConfig LegacySession::GetOutgoingHybridFecConfig() const {
  // In a hybrid session it is retransmission that carries the padding.
  FecConfig config = m_fecConfig;
  config.probeRateBps = 0;
  CALL_TRACE(Detail, "GetOutgoingFecConfig:  totalBudgetBps:"
                         << config.totalBudgetBps << " FecBudget:" << config.fecBudgetBps
                         << " FecRatio:" << lumo::ToFixedText(config.fecToRtpRatio)
                         << " TargetR:" << config.targetR << " MaxK:" << config.max_K
                         << " delayBudgetMs:" << config.delayBudgetMs);
  return config;
}

}  // namespace kovi
