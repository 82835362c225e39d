// How the allocator divides a bandwidth among the active services, and tells them.

#include <algorithm>
#include <optional>

#include "foundations/clock.h"
#include "service/bandwidth_allocator.h"
#include "service/qos_manager.h"

namespace lumo {

// The order matters: the evaluator's configuration is built from the fresh sums, and a jump made
// there changes the rate that Allocate then divides.
void CBandwidthAllocate::Reallocate(bool useSuggestion) {
  UpdateAggregateBandwidth();
  TryToConfigEvaluator(useSuggestion, /*rollback=*/false);
  Allocate(BANDWIDTH_REALLOC);
}

// Each audio service gets the same share. It is only stored here, and takes effect when the next
// Divide collects the claims and reads it back.
void CBandwidthAllocate::ComputeWeightedShares(uint32_t bandwidth) {
  const std::lock_guard lock(m_mutex);
  if (!m_audioConfig.enabled) return;
  CollectClaims();
  const uint32_t share = ProposeAudioShare(bandwidth, m_audioConfig, m_claims);
  for (const Service& service : CopyActiveServices()) {
    if (service->GetPriority() == kAudioPriority) service->SetShare(share);
  }
}

// Divide has released its lock by the time the services are told. Only a plain reallocation gains
// the reach-max bit; other reasons go out unchanged.
void CBandwidthAllocate::Allocate(BandwidthState reason) {
  const bool isEnough = Divide();
  if (reason == BANDWIDTH_REALLOC && isEnough) reason |= BANDWIDTH_REACH_MAX;
  NotifyServices(reason);
}

bool CBandwidthAllocate::Divide() {
  const std::lock_guard lock(m_mutex);
  // This comes first because ChooseSurplusRule reads m_isEnough. It also judges the rate before
  // the cap below is applied.
  m_isEnough = IsBandwidthEnough();
  if (m_config.isEstimatorDriven) {
    // The capped value is written back, so the services and GetCallBandwidth see it too.
    m_rate = std::min(m_rate, CQoSManager::GetInstance().GetMaxBandwidth());
  }
  CollectClaims();
  m_outcome = SplitBandwidth(m_rate, ChooseSurplusRule(), m_claims);

  if (!m_config.isEstimatorDriven) {
    // Probing goes on only while the bandwidth falls short. An estimator-driven allocator leaves
    // the evaluator alone.
    m_evaluator->EnableProbingLocked(!m_isEnough, NowMs());
    m_evaluator->SetRequiredBandwidth(m_maxTotalRequiredBW);
  }
  m_enoughMetrics.OnAllocation(!m_active.empty(), m_isEnough);
  return m_isEnough;
}

// Audio alone, or no service at all, needs only the required sum. With 100000 required, a
// configured start of 200000 and a rate of 150000, audio alone has enough, but audio with video
// does not.
bool CBandwidthAllocate::IsBandwidthEnough() const {
  if (m_rate < m_maxTotalRequiredBW) return false;
  if (!HasMoreThanAudio()) return true;
  if (m_rate < m_config.initBandwidth) return false;

  // An engine that sets both the start and the maximum wants that maximum to be reached.
  const CQoSManager& manager = CQoSManager::GetInstance();
  const uint32_t maxBandwidth = manager.GetMaxBandwidth();
  const bool hasGoal = manager.GetInitBandwidth() != 0 && maxBandwidth < kDefaultMaxBandwidth;
  return !hasGoal || m_rate >= maxBandwidth;
}

SurplusRule CBandwidthAllocate::ChooseSurplusRule() const {
  if (m_config.highInitBandwidth) return SurplusRule::Even;
  return m_isEnough ? SurplusRule::ByNeed : SurplusRule::BoostOrNeed;
}

// Claim i describes m_active[i], and NoticeFor finds a service's claim by that position. The
// rebuild also resets the allocated figures, which the split then sets.
void CBandwidthAllocate::CollectClaims() {
  m_claims.resize(m_active.size());
  std::ranges::transform(m_active, m_claims.begin(), [](const Service& service) {
    return BandwidthClaim{.priority = service->GetPriority(),
                          .minBandwidth = service->GetMinBandwidth(),
                          .requiredBandwidth = service->GetRequiredBandwidth(),
                          .share = service->GetShare(),
                          .sendRateCap = service->GetSendRateCap(),
                          .boostBandwidth = service->GetBoostBandwidth(),
                          .wantsBoost = service->WantsBandwidthBoost()};
  });
}

void CBandwidthAllocate::NotifyServices(BandwidthState reason) {
  // Any of these calls may lead to another allocation, so each one takes the latest figures.
  for (const Service& service : CopyActiveServices()) {
    // The notice is fetched again before each call, so a service that an earlier call has paused
    // or removed gets none of the remaining ones.
    if (const auto notice = NoticeFor(*service)) service->SetBandwidthEnough(notice->isEnough);
    if (const auto notice = NoticeFor(*service)) {
      service->NotifyListener(reason, notice->report, notice->allocated, notice->total,
                              notice->outcome.isInsufficient, notice->isEstimatorDriven);
    }
    if (const auto notice = NoticeFor(*service)) {
      service->SetBandwidthBoost(notice->outcome.isBoosted);
    }
  }
}

// Copies everything under the lock, so the caller can use it without holding the mutex. The report
// is common to all services but for the loss rate, which is the service's own.
auto CBandwidthAllocate::NoticeFor(const CServiceWrapper& service) const -> std::optional<Notice> {
  const std::lock_guard lock(m_mutex);
  const auto active = FindActive(service.GetServiceId());
  if (active == m_active.end()) return std::nullopt;
  Notice notice{.report = m_report,
                .allocated = m_claims[active - m_active.begin()].allocated,
                .total = m_rate,
                .isEnough = m_isEnough,
                .outcome = m_outcome,
                .isEstimatorDriven = m_config.isEstimatorDriven};
  notice.report.lossRate = service.GetLossRatio();
  return notice;
}

bool CBandwidthAllocate::GetEnoughRatio(uint32_t nowMs, NetworkMetricStatsEx& stats) {
  const std::lock_guard lock(m_mutex);
  return m_enoughMetrics.GetEnoughRatio(nowMs, stats.bandwidthEnoughRatio);
}

}  // namespace lumo
