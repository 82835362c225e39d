/*
 * Splits the bandwidth between media and FEC without regard to loss. Feedback is stored in
 * m_bandwidth and m_state, and UpdateConfig then settles the media budget and publishes a
 * configuration built from them.
 */
#include "kovi/resilience/simple_fec_ctrl.h"

#include "foundations/arithmetic.h"

void CSimpleFecCtrl::UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback,
                                              uint32_t nowMs) {
  // Feedback that differs only in its loss ends here, so nothing is published for it.
  if (feedback.availableBandwidth == m_bandwidth && feedback.state == m_state) return;
  m_bandwidth = feedback.availableBandwidth;
  m_state = feedback.state;
  UpdateConfig(nowMs);
}

void CNoFecCtrl::UpdateConfig(uint32_t nowMs) {
  // The listener is told, but whatever it takes from the media does not go to FEC.
  SettleMediaBudget(m_bandwidth, lumo::Scale(m_bandwidth, m_budgetFactor), m_state, nowMs);

  kovi::FecConfig config = MakeConfig(m_bandwidth, m_state);
  if (m_state & lumo::BANDWIDTH_PROBING) config.targetR = kPaddingRepairCount;
  Publish(config, nowMs);
}

void CStaticFecCtrl::SetBlock(uint32_t maxK, int32_t targetR) {
  if (maxK == m_maxK && targetR == m_targetR) return;
  m_maxK = maxK;
  m_targetR = targetR;
  // Has to be set before UpdateConfig, which divides the bandwidth by it.
  m_fecToRtpRatio = maxK == 0 || targetR < 1 ? 0 : CappedRatio(targetR, maxK);
  UpdateConfig(0);
}

void CStaticFecCtrl::UpdateConfig(uint32_t nowMs) {
  uint32_t mediaBudget = 0;
  if (m_bandwidth != 0) {
    const float usable = static_cast<float>(m_bandwidth) * m_budgetFactor;
    // With a ratio of 0.25, a usable 1,000,000 proposes 800,000 for media.
    const auto proposed = lumo::SaturateCast<uint32_t>(1 / (m_fecToRtpRatio + 1) * usable);
    mediaBudget = SettleMediaBudget(m_bandwidth, proposed, m_state, nowMs);
  }

  kovi::FecConfig config = MakeConfig(m_bandwidth, m_state);
  config.targetR = m_targetR;
  // Uses the settled media budget, not the proposed one.
  config.fecBudgetBps = lumo::SaturatingSub(m_bandwidth, mediaBudget);
  config.max_K = m_maxK;
  config.kind = kovi::FecConfigKind::Static;
  Publish(config, nowMs);
}
