// How much FEC the dynamic controller sends, and the configuration that says so.

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/number_text.h"
#include "foundations/trace.h"
#include "kovi/resilience/dynamic_fec_ctrl.h"

using kovi::DynamicFecMode;

namespace {

// The factor of the FEC budget.
constexpr double kTypicalBurstFecFactor = 4;
constexpr double kFecFactorStep = 0.2;
constexpr double kMaxFecFactor = 10;

}  // namespace

bool CDynamicFecCtrl::IsRepairingLoss() const {
  return m_fecOn && !m_adaptation.IsObserving() && m_adaptation.IsLossOngoing();
}

uint32_t CDynamicFecCtrl::RepairCountFromTable() const {
  return kovi::GetRepairCount(m_adaptation.GetLossRatio(), m_encoderStats.max_K, m_protectLevel);
}

void CDynamicFecCtrl::SetRepairCount(uint32_t repairCount) {
  m_targetR = lumo::SaturateCast<int32_t>(repairCount);
  // While max_K is 0 there is no block to divide by, and the ratio keeps its last value. For
  // example, 2 repair packets with a max_K of 10 give 0.2, if the maximum allows it.
  if (m_encoderStats.max_K != 0) m_fecToRtpRatio = CappedRatio(m_targetR, m_encoderStats.max_K);
}

void CDynamicFecCtrl::ChooseFirstRepairCount() {
  if (m_adaptation.IsProbingWithoutLoss()) {
    if (!m_fixedTargetR) m_targetR = kPaddingRepairCount;
    // Padding claims no share of the budget by ratio. The 0 also tells ShouldTurnOffFec that this
    // FEC may go when probing ends, and makes GetTargetR answer the padding count even when a
    // count is fixed.
    m_fecToRtpRatio = 0;
  } else if (m_fixedTargetR) {
    m_fecToRtpRatio = static_cast<double>(m_targetR) / m_maxK;
  } else {
    SetRepairCount(RepairCountFromTable());
  }
}

void CDynamicFecCtrl::UpdateRepairCount(uint32_t nowMs) {
  // Outside such loss the last count stands, so a pause in the loss or a probe does not shrink the
  // protection.
  if (!IsRepairingLoss() || m_adaptation.IsProbing()) return;

  const uint32_t forLoss = RepairCountFromTable();
  auto repairCount = lumo::SaturateCast<uint32_t>(m_targetR);
  if (m_mode == DynamicFecMode::TypicalBurst && m_adaptation.IsLossLevelIncreased()) {
    // The bursts seen so far belong to a milder loss.
    m_fecFeedback.ResetBurstHistory();
    // Doubling reacts before new bursts are known, but the table sets the limit: a count of 3
    // would become 6, yet stays at 5 if the table says 5.
    repairCount = std::min(2 * repairCount, forLoss);
  }

  const auto bursts = m_fecFeedback.GetBurstLength(nowMs);
  const uint32_t largestBurst = bursts.value_or(CFecFBHandler::BurstLength{}).largest;
  switch (m_mode) {
    case DynamicFecMode::LossAndBurst:
      // Whichever asks for more wins: with 2 from the table and a largest burst of 4, the count is
      // 4.
      repairCount = std::max(forLoss, largestBurst);
      break;
    case DynamicFecMode::Loss:
      repairCount = forLoss;
      break;
    case DynamicFecMode::TypicalBurst:
      // Without a burst length the count from above stands, be it the present one or the one just
      // doubled.
      if (bursts) repairCount = bursts->typical;
      break;
    case DynamicFecMode::Optimised:
      repairCount = largestBurst;
      break;
  }
  SetRepairCount(repairCount);
}

void CDynamicFecCtrl::ChooseFirstFecFactor() {
  if (IsOptimisedMode()) {
    m_fecFactor = 1;
  } else if (m_mode == DynamicFecMode::TypicalBurst) {
    m_fecFactor = kTypicalBurstFecFactor;
  } else if (m_adaptation.IsAtMaximum()) {
    m_fecFactor = kFecFactorAtMaximum;
  }
}

double CDynamicFecCtrl::UpdateFecFactor(uint32_t nowMs) {
  if (m_fixedTargetR) return m_fecToRtpRatio;

  if (IsOptimisedMode()) {
    m_fecFactor = 1;
  } else if (IsRepairingLoss()) {
    // UpdateConfig may run more often than the interval, on a path change for instance. The
    // separate timer keeps the factor from being stepped on each of those runs.
    if (m_factorTimer.overtime_mills(nowMs, m_updateIntervalMs)) {
      StepFecFactor();
      m_factorTimer.start(nowMs);
    }
    // A factor has nothing to scale while the ratio is 0, so it returns to 1 rather than growing
    // unseen and bursting out with the next loss.
    m_fecFactor = m_fecToRtpRatio == 0 ? 1 : std::min(m_fecFactor, kMaxFecFactor);
  }
  // The cap applies to the product. With a maximum of 1, a ratio of 0.2 and a factor of 4 give
  // 0.8, while a factor of 10 gives 1 instead of 2.
  return std::min(m_fecFactor * m_fecToRtpRatio, m_maxFecToRtpRatio);
}

void CDynamicFecCtrl::StepFecFactor() {
  switch (m_encoderStats.state) {
    case kovi::FecEncoderState::Starved:
      // Growth is steep and decline slow: two starved steps take the factor from 1 to 4, whereas
      // an ample step takes off only 0.2.
      m_fecFactor *= 2;
      break;
    case kovi::FecEncoderState::Tight:
      m_fecFactor += kFecFactorStep;
      break;
    case kovi::FecEncoderState::Ample:
      if (m_fecFactor > 1) m_fecFactor -= kFecFactorStep;
      break;
    case kovi::FecEncoderState::Steady:
      break;
  }
}

uint32_t CDynamicFecCtrl::UpdateMediaBudget(uint32_t nowMs) {
  const double effectiveRatio = UpdateFecFactor(nowMs);
  const uint32_t bandwidth = m_adaptation.Bandwidth();
  // The factor has been stepped by now, but the budget listener is not asked about an empty
  // bandwidth.
  if (bandwidth == 0) return 0;

  // The ratio is FEC to media, so media gets one part in ratio + 1. At 1000000 and a ratio of 0.25
  // that is 800000, which leaves 200000 for FEC.
  double media = bandwidth / (effectiveRatio + 1);
  if (IsOptimising()) {
    const float share = m_optimisedShare.Compute({
        .bandwidth = bandwidth,
        .delayBudgetMs = m_delayBudgetMs,
        .loss = m_networkLossFilter.Value(),
        .targetLoss = m_targetLoss,
        .maxFecToRtpRatio = m_maxFecToRtpRatio,
        .probing = m_adaptation.IsProbing(),
    });
    // The share is a part of the total and must be turned into a ratio to media: 0.2 becomes 0.25.
    // It is stored before the listener and MakeConfig read it.
    m_fecToRtpRatio = share / (1 - share);
    media = (1 - share) * static_cast<float>(bandwidth);
  }
  // What the budget factor takes from media goes to FEC, because UpdateConfig gives FEC all that
  // media leaves. A factor of 0.9 turns 800000 of 1000000 into 720000, and FEC gets 280000.
  const auto proposed = lumo::SaturateCast<uint32_t>(m_budgetFactor * media);
  return SettleMediaBudget(bandwidth, proposed, m_adaptation.State(), nowMs);
}

void CDynamicFecCtrl::UpdateConfig(uint32_t nowMs) {
  m_updateTimer.start(nowMs);
  // Must precede MakeDynamicConfig, which copies the ratio that this call may change.
  const uint32_t mediaBudget = UpdateMediaBudget(nowMs);

  // The listener may settle on more media than there is bandwidth. The saturating subtraction then
  // leaves FEC 0 instead of wrapping round to a huge budget.
  kovi::FecConfig config =
      MakeDynamicConfig(m_fixedTargetR ? kovi::FecConfigKind::Static : kovi::FecConfigKind::Dynamic,
                        lumo::SaturatingSub(m_adaptation.Bandwidth(), mediaBudget));
  if (IsOptimising()) {
    config.optimised = 1;
    config.networkLoss = config.totalBudgetBps != 0 ? m_networkLossFilter.Value() : 0;
    config.targetLoss = m_targetLoss;
  }
  Publish(config, nowMs);

  FEC_TRACE(Debug, "CDynamicFecCtrl::UpdateConfig, max_K="
                       << CurrentMaxK() << ", targetR=" << config.targetR
                       << ", delayBudgetMs=" << config.delayBudgetMs
                       << ", fecToRtpRatio=" << lumo::ToFixedText(config.fecToRtpRatio)
                       << ", fecFactor=" << lumo::ToFixedText(m_fecFactor) << ", mediaBudgetBps="
                       << mediaBudget << ", fecBudgetBps=" << config.fecBudgetBps
                       << ", probeRateBps=" << config.probeRateBps);
}

kovi::FecConfig CDynamicFecCtrl::MakeDynamicConfig(kovi::FecConfigKind kind,
                                                   uint32_t fecBudget) const {
  kovi::FecConfig config = MakeConfig(m_adaptation.Bandwidth(), m_adaptation.State());
  config.targetR = GetTargetR();
  config.fecBudgetBps = fecBudget;
  config.max_K = m_maxK;
  config.kind = kind;
  config.dynamicFecMode = m_mode;
  return config;
}

int32_t CDynamicFecCtrl::GetTargetR() const {
  // m_targetR keeps its value while FEC is off, so it is this test that makes the configuration
  // say so.
  if (!m_fecOn) return kovi::kNoFec;
  return m_fixedTargetR && m_fecToRtpRatio == 0 ? kPaddingRepairCount : m_targetR;
}
