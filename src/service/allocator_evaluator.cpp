// How the allocator fits the evaluator's range and start to what the services ask for.

#include <algorithm>
#include <optional>
#include <vector>

#include "foundations/arithmetic.h"
#include "foundations/service_trace.h"
#include "foundations/state_masks.h"
#include "service/bandwidth_allocator.h"
#include "service/qos_manager.h"

namespace lumo {
namespace {

/// A rollback aims at this many times the most that the media could ever use.
constexpr uint32_t kRollbackFactor = 2;

// audioMinMedia stays empty when no service has the audio priority, which keeps that case apart
// from an audio minimum of zero.
struct DemandSums {
  uint32_t min = 0;
  uint32_t required = 0;
  uint32_t subscribed = 0;
  uint32_t mediaRtp = 0;
  std::optional<uint32_t> audioMinMedia;  ///< Of the last audio service.
};

// The additions saturate, so huge demands stop at the top of the range instead of wrapping round
// to a small sum that would pass for a modest need.
DemandSums SumDemands(const std::vector<CBandwidthAllocate::Service>& services) {
  DemandSums sums;
  for (const auto& service : services) {
    sums.min = SaturatingAdd(sums.min, service->GetMinBandwidth());
    sums.required = SaturatingAdd(sums.required, service->GetRequiredBandwidth());
    sums.subscribed = SaturatingAdd(sums.subscribed, service->GetSubscribedBandwidth());
    sums.mediaRtp = SaturatingAdd(sums.mediaRtp, service->GetMediaRtpBandwidth());
    if (service->GetPriority() == kAudioPriority) {
      sums.audioMinMedia = service->GetMinMediaBandwidth();
    }
  }
  return sums;
}

}  // namespace

void CBandwidthAllocate::SetBandwidthEvaluator(CBandwidthEvaluatorProxy* evaluator) {
  const std::lock_guard lock(m_mutex);
  m_evaluator = evaluator;
}

void CBandwidthAllocate::Configure(const Config& config) {
  const std::lock_guard lock(m_mutex);
  m_config = config;
  m_rate = config.initBandwidth;
  // This replaces the whole struct, so minBandwidth goes back to its default until
  // UpdateEvaluatorRange fills it from the services' sums.
  m_evaluatorConfig = {.initBandwidth = config.initBandwidth, .maxBandwidth = config.maxBandwidth};
}

void CBandwidthAllocate::EnableTopPriorityMinimum(bool enable) {
  const std::lock_guard lock(m_mutex);
  m_hasTopPriorityMinimum = enable;
}

bool CBandwidthAllocate::StoreEvaluation(const Evaluation& evaluation, bool isEstimatorDriven) {
  const std::lock_guard lock(m_mutex);
  m_rate = evaluation.bandwidth;
  // Fields that are not named here return to their defaults. The loss rate is left out because
  // NoticeFor fills it in for each service.
  m_report = {.bandwidth = evaluation.report.bandwidth,
              .reserved = evaluation.report.reserved,
              .qdelay = evaluation.report.qdelay,
              .rtt = evaluation.report.rtt};

  // The flag outlives this evaluation. It is set only while something besides audio is active, and
  // it holds back the ordinary jumps in TryToConfigEvaluator until a rollback clears it.
  if ((evaluation.state & kDowngrading) && HasMoreThanAudio()) m_bBandwidthDowngraded = true;
  const bool rollback =
      !isEstimatorDriven && m_bBandwidthDowngraded && (evaluation.state & BANDWIDTH_ROLLBACK);
  if (rollback) m_bBandwidthDowngraded = false;
  return rollback;
}

bool CBandwidthAllocate::UpdateAggregateBandwidth() {
  const std::lock_guard lock(m_mutex);
  DemandSums sums = SumDemands(m_active);
  // With audio and video minimums of 8000 and 40000 and an audio media minimum of 5000, the
  // evaluator's minimum becomes 5000 instead of 48000. Without an audio service the full sum
  // stands.
  if (m_hasTopPriorityMinimum) sums.min = sums.audioMinMedia.value_or(sums.min);
  // With no active service the sum is zero, so the figures of the last usable set stay in place.
  // The false returned here means no growth, not a failure.
  if (sums.min == 0 || sums.min > sums.required) return false;

  // The first sum only sets the peak. Sums of 100000, 150000 and 120000 in turn answer false, true
  // and false, and the peak stays at 150000.
  const bool grew = m_peakTotalMediaRtpPacketBW != 0 && sums.mediaRtp > m_peakTotalMediaRtpPacketBW;
  m_peakTotalMediaRtpPacketBW = std::max(m_peakTotalMediaRtpPacketBW, sums.mediaRtp);
  m_totalMinBW = std::min(sums.min, m_evaluatorConfig.maxBandwidth);
  m_maxTotalRequiredBW = std::min(sums.required, m_evaluatorConfig.maxBandwidth);
  m_maxTotalMediaRtpPacketBW = sums.mediaRtp;
  m_maxSubscribedBW = sums.subscribed;
  SERVICE_TRACE(Debug, "(m_maxSubscribedBW, m_maxTotalRequiredBW, m_maxTotalMediaRtpPacketBW) : ("
                           << BytesToBits(m_maxSubscribedBW) << ", "
                           << BytesToBits(m_maxTotalRequiredBW) << " ,"
                           << BytesToBits(m_maxTotalMediaRtpPacketBW) << ")");
  return grew;
}

bool CBandwidthAllocate::IsMaxBandwidthOutdated() const {
  const std::lock_guard lock(m_mutex);
  return m_evaluatorConfig.maxBandwidth != CQoSManager::GetInstance().GetMaxBandwidth();
}

void CBandwidthAllocate::TryToConfigEvaluator(bool useSuggestion, bool rollback) {
  const std::lock_guard lock(m_mutex);
  // A rollback goes by the peak, which never falls, and not by what is active now: a peak of
  // 100000 gives a target of 200000.
  const uint32_t target = rollback ? SaturatingMul(m_peakTotalMediaRtpPacketBW, kRollbackFactor)
                                   : m_maxTotalMediaRtpPacketBW;
  if (m_totalMinBW == 0 || target == 0) return;

  // This must come before the early return below, since a changed range has to reach the evaluator
  // even when its bandwidth does not jump.
  const bool hasNewRange = UpdateEvaluatorRange();
  const uint32_t suggested = useSuggestion ? SuggestedBandwidth(target) : target;
  // A differing suggestion is enough for a jump, even a downward one. At a rate of 300000 and a
  // target of 250000, a suggestion of 180000 sets the rate to 180000, while one of 250000 changes
  // nothing.
  const bool wantsJump = !m_bBandwidthDowngraded && (m_rate < target || suggested != target);
  // A start bandwidth set in the manager rules out each jump, that of a rollback included.
  const bool jumps = CQoSManager::GetInstance().GetInitBandwidth() == 0 && (rollback || wantsJump);
  // Zero replaces any earlier start, so a mere change of range does not send that start again.
  m_evaluatorConfig.initBandwidth = jumps ? suggested : 0;
  if (jumps) {
    SERVICE_TRACE(Info, "CBandwidthAllocate::TryToConfigEvaluator: m_rate:"
                            << BytesToBits(m_rate) << ", maxBW:" << BytesToBits(target)
                            << ", m_bBandwidthDowngraded:" << m_bBandwidthDowngraded
                            << ", suggestedBandwidth:" << BytesToBits(suggested)
                            << ", bandwidthRollback:" << rollback);
    // The allocation that follows divides m_rate, so it must take the new value now and not wait
    // for the next evaluation.
    m_rate = suggested;
  } else if (!hasNewRange) {
    return;
  }

  m_evaluator->SetConfig(m_evaluatorConfig);
  SERVICE_TRACE(Info, "CBandwidthAllocate::TryToConfigEvaluator, minBW = "
                          << BytesToBits(m_totalMinBW)
                          << "  Cfg.minBW= " << BytesToBits(m_evaluatorConfig.minBandwidth)
                          << ", maxBW = " << BytesToBits(target)
                          << "  Cfg.maxBW= " << BytesToBits(m_evaluatorConfig.maxBandwidth)
                          << ", curBW = " << BytesToBits(m_rate)
                          << "  Cfg.initBW= " << BytesToBits(m_evaluatorConfig.initBandwidth));
}

// The maximum follows the manager, except under highInitBandwidth, where the configured one stays.
bool CBandwidthAllocate::UpdateEvaluatorRange() {
  const BandwidthEvaluatorConfig old = m_evaluatorConfig;
  m_evaluatorConfig.minBandwidth = m_totalMinBW;
  if (!m_config.highInitBandwidth) {
    m_evaluatorConfig.maxBandwidth = CQoSManager::GetInstance().GetMaxBandwidth();
  }
  return m_evaluatorConfig.minBandwidth != old.minBandwidth ||
         m_evaluatorConfig.maxBandwidth != old.maxBandwidth;
}

// The callback is asked about the subscribed sum, not about the target. An unset callback, or one
// that answers false, yields the fallback. It runs with the mutex held.
uint32_t CBandwidthAllocate::SuggestedBandwidth(uint32_t fallback) const {
  uint32_t suggested = 0;
  const auto& suggest = m_config.suggestInitBandwidth;
  return suggest && suggest(m_maxSubscribedBW, suggested) ? suggested : fallback;
}

BandwidthPair CBandwidthAllocate::GetCallBandwidth() const {
  const std::lock_guard lock(m_mutex);
  return {.requested = m_maxSubscribedBW, .reached = m_rate};
}

}  // namespace lumo
