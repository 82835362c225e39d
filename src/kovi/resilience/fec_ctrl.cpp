/*
 * Keeps the settings common to the FEC controllers and the steps by which they publish a
 * configuration. A controller settles its media budget with the listener, fills the shared fields
 * and passes the result to the sink. Listener and sink are both optional.
 */
#include "kovi/resilience/fec_ctrl.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace {

/// As good as no limit, yet the share of the media stays above 0 even in a float.
constexpr double kHighestRatio = 1e6;

}  // namespace

void CFecCtrl::SetMaxFecToRtpRatio(double ratio) {
  // A NaN becomes 0, because std::fmax returns its other operand; infinity becomes kHighestRatio.
  const double limited = std::fmin(std::fmax(ratio, 0.0), kHighestRatio);
  if (limited == m_maxFecToRtpRatio) return;
  FEC_TRACE(Info, "CFecCtrl::SetMaxFecToRtpRatio: ratio=" << ratio);
  m_maxFecToRtpRatio = limited;
}

void CFecCtrl::SetFecBudgetFactor(float factor) { m_budgetFactor = lumo::ClampRatio(factor); }

void CFecCtrl::UpdateLossBurst(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) {
  m_lossBurstDetector.Update(feedback.lossRatio, nowMs);
}

void CFecCtrl::SetLossBurstConfig(const kovi::LossBurstConfig& config) {
  m_lossBurstDetector.SetConfig(config);
}

double CFecCtrl::CappedRatio(int32_t repairCount, uint32_t sourceCount) const {
  return std::min(static_cast<double>(repairCount) / sourceCount, m_maxFecToRtpRatio);
}

uint32_t CFecCtrl::SettleMediaBudget(uint32_t bandwidth, uint32_t mediaBudget,
                                     lumo::BandwidthState state, uint32_t nowMs) const {
  kovi::FecBudget budget{bandwidth, mediaBudget, m_fecToRtpRatio, state};
  // Only the media budget is read back, so a listener has its say through that field alone.
  if (m_budgetListener != nullptr) m_budgetListener->OnFecBudget(budget, nowMs);
  return budget.mediaBudget;
}

kovi::FecConfig CFecCtrl::MakeConfig(uint32_t bandwidth, lumo::BandwidthState state) const {
  return {
      .totalBudgetBps = bandwidth,
      .probeRateBps = state & lumo::BANDWIDTH_PROBING ? bandwidth : 0,
      .fecToRtpRatio = m_fecToRtpRatio,
      .delayBudgetMs = m_delayBudgetMs,
  };
}

void CFecCtrl::Publish(const kovi::FecConfig& config, uint32_t nowMs) const {
  // Without a sink the configuration is dropped, and one set later waits for the next publication.
  if (m_configSink != nullptr) m_configSink->OnFecConfigChange(config, nowMs);
}
