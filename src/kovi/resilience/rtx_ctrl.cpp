/*
 * Grants bandwidth to retransmissions along two separate paths. GetRtxRate turns loss, target and
 * delay budget into a steadied share of the bandwidth. The other path starts from the sender's
 * report: GetRtxRateBudget sizes a budget, and UpdateRtxRate or UpdateRtxRateFromLossSamples makes
 * it the rate in m_rtxRate, which the two share. The downgrade watch has to see the feedback
 * before they do so, since it helps decide whether a new budget is taken over. Loss samples are
 * gathered apart, and only their largest value is used.
 */
#include "kovi/resilience/rtx_ctrl.h"

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "kovi/resilience/ratios.h"
#include "kovi/resilience/rtx_formulas.h"

namespace rtx {
namespace {

constexpr float kOnePercent = 0.01f;

/// The overhead follows a fall only of at least this much.
constexpr uint32_t kOverheadHysteresisPercent = 2;

constexpr uint32_t kLossSampleLifetimeMs = 5000;

constexpr kovi::DowngradeWatch::Traits kWatchTraits = {
    .unobserved = 0,
    .tag = lumo::kRtxTag,
    .name = "CKoviRtxCtrl::UpdateDowngrading",
    .observationText = "Observing, ",
    .observationLevel = lumo::TraceLevel::Debug,
};

}  // namespace

std::unique_ptr<IKoviRtxCtrl> CreateKoviRtxCtrl(float maxRtxRatio) {
  return std::make_unique<CKoviRtxCtrl>(maxRtxRatio);
}

CKoviRtxCtrl::CKoviRtxCtrl(float maxRtxRatio)
    : m_maxRtxRatio(maxRtxRatio), m_watch(kWatchTraits, m_logPrefix, this) {}

void CKoviRtxCtrl::EnableRtx(bool enable) {
  if (enable == m_enabled) return;
  RTX_TRACE(Info, "CKoviRtxCtrl::EnableRtx, enable=" << enable);
  m_enabled = enable;
}

uint32_t CKoviRtxCtrl::GetRtxRate(uint32_t bandwidth, uint32_t usedBandwidth, float loss,
                                  float targetLoss, float delayBudgetSec, float roundTimeSec) {
  if (!m_enabled) return 0;
  UpdateOverhead(kovi::EstimateRtxOverhead(loss, targetLoss, delayBudgetSec, roundTimeSec));
  // The tightest of three limits wins. With a bandwidth of 1,000,000, an overhead of 10 % and a
  // maximum ratio of 0.5, the first two are 100,000 and about 333,333; if 950,000 is in use, the
  // last one grants 50,000.
  return std::min({kovi::PercentOf(bandwidth, m_overheadPercent), MaxRateWithin(bandwidth),
                   lumo::SaturatingSub(bandwidth, usedBandwidth)});
}

void CKoviRtxCtrl::UpdateOverhead(float overhead) {
  const auto percent = lumo::SaturateCast<uint32_t>(std::ceil(overhead / kOnePercent));
  // A rise is taken at once, a small fall is not: from 10, an estimate of 9 leaves 10, while 8 is
  // adopted. The subtraction cannot wrap, as it is reached only when percent is not above the held
  // value.
  if (percent > m_overheadPercent || m_overheadPercent - percent >= kOverheadHysteresisPercent) {
    m_overheadPercent = percent;
  }
  m_overheadPercent = std::max(m_overheadPercent, m_minOverheadPercent);
}

uint32_t CKoviRtxCtrl::GetRtxRateBudget(const kovi::SenderReport& report, uint32_t bandwidth,
                                        float loss, uint32_t /*nowMs*/) const {
  if (!m_enabled) return 0;
  uint32_t budget =
      std::min({MaxRateWithin(bandwidth), lumo::Scale(report.mediaBitrate, m_maxRtxRatio),
                kovi::PercentOf(report.mediaBitrate, kovi::LookupRtxRedundancy(loss))});
  // A reported rate of 0 sets no cap, or a sender that has not retransmitted yet would get no
  // budget at all.
  if (report.rtxBitrate != 0) budget = std::min(budget, report.rtxBitrate);
  RTX_TRACE(Debug, "GetRtxRateBudget, rtxRateBudget = "
                       << budget << ", bandwidth = " << bandwidth << ", lossratio = " << loss
                       << ", senderReport.rtxBitrate = " << report.rtxBitrate
                       << ", senderReport.mediaBitrate = " << report.mediaBitrate
                       << ", senderReport.fecBitrate = " << report.fecBitrate);
  return budget;
}

uint32_t CKoviRtxCtrl::UpdateRtxRate(const kovi::SenderReport& report,
                                     const kovi::AdaptationFeedback& feedback,
                                     bool resetWhileObserving, uint32_t nowMs,
                                     bool skipDowngradeUpdate) {
  // A caller that has already passed this feedback to UpdateDowngrading can skip it here.
  if (!skipDowngradeUpdate) UpdateDowngrading(feedback, nowMs);
  const uint32_t bandwidth = feedback.availableBandwidth;
  if (MayRateGrow(feedback)) {
    const uint32_t budget = GetRtxRateBudget(report, bandwidth, feedback.lossRatio, nowMs);
    m_rtxRate = m_budgetPeak.Update(budget, nowMs);
  } else if (m_watch.IsObserving() && resetWhileObserving) {
    m_rtxRate = 0;
    // The peak goes too, or the budgets from before the downgrade would come back once observation
    // ends.
    m_budgetPeak.Reset(nowMs);
  }
  // The held rate or peak may stem from a time of more bandwidth, so the cap applies on every
  // path.
  m_rtxRate = std::min(m_rtxRate, MaxRateWithin(bandwidth));
  return m_rtxRate;
}

uint32_t CKoviRtxCtrl::UpdateAndGetRtxRateBudget(const kovi::SenderReport& report,
                                                 const kovi::AdaptationFeedback& feedback,
                                                 uint32_t nowMs) {
  UpdateDowngrading(feedback, nowMs);
  return GetRtxRateBudget(report, feedback.availableBandwidth, feedback.lossRatio, nowMs);
}

uint32_t CKoviRtxCtrl::UpdateRtxRateFromLossSamples(const kovi::SenderReport& report,
                                                    const kovi::AdaptationFeedback& feedback,
                                                    bool resetWhileObserving, uint32_t nowMs) {
  UpdateDowngrading(feedback, nowMs);
  if (MayRateGrow(feedback)) {
    // No peak is held here, so the rate follows the budget down as well as up. The budget is
    // already within MaxRateWithin.
    m_rtxRate = GetRtxRateBudget(report, feedback.availableBandwidth, m_largestLoss, nowMs);
  } else if (m_watch.IsObserving() && resetWhileObserving) {
    m_rtxRate = 0;
  } else {
    m_rtxRate = std::min(m_rtxRate, MaxRateWithin(feedback.availableBandwidth));
  }
  return m_rtxRate;
}

void CKoviRtxCtrl::UpdateDowngrading(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) {
  m_watch.Update(feedback, nowMs);
}

bool CKoviRtxCtrl::MayRateGrow(const kovi::AdaptationFeedback& feedback) const {
  return !m_watch.IsObserving() && !(feedback.state & lumo::BANDWIDTH_PROBING);
}

uint32_t CKoviRtxCtrl::MaxRateWithin(uint32_t bandwidth) const {
  // Converts a ratio to media into a share of the whole: with a ratio of 0.5, a bandwidth of
  // 1,500,000 splits into 1,000,000 for media and 500,000 for retransmission.
  return lumo::SaturateCast<uint32_t>(static_cast<float>(bandwidth) * m_maxRtxRatio /
                                      (m_maxRtxRatio + 1));
}

void CKoviRtxCtrl::OnLossFeedback(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) {
  AddLossSample(lumo::ClampRatio(feedback.lossRatio), nowMs);
}

void CKoviRtxCtrl::AddLossSample(float loss, uint32_t nowMs) {
  // The age is checked before the time of the last sample is overwritten; afterwards the gap would
  // be 0.
  if (AreLossSamplesStale(nowMs)) m_lossSamples.clear();
  m_lastLossSampleMs = nowMs;
  m_lossSamples.push_back(loss);
  m_largestLoss = *std::max_element(m_lossSamples.begin(), m_lossSamples.end());
}

bool CKoviRtxCtrl::AreLossSamplesStale(uint32_t nowMs) const {
  // Measures the gap since the newest sample, not the age of each one. Unsigned subtraction keeps
  // it right when the millisecond clock wraps.
  return nowMs - m_lastLossSampleMs > kLossSampleLifetimeMs;
}

float CKoviRtxCtrl::GetRtxRedundancy(uint32_t nowMs) const {
  if (AreLossSamplesStale(nowMs)) return 0;
  const auto percent = static_cast<float>(kovi::LookupRtxRedundancy(m_largestLoss));
  return std::min(percent / kovi::kPercent, m_maxRtxRatio);
}

}  // namespace rtx
