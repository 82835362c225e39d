#include "service/bandwidth_allocator.h"

#include <algorithm>
#include <utility>

#include <zu/result.h>

#include "foundations/arithmetic.h"
#include "foundations/clock.h"
#include "foundations/option_payload.h"
#include "foundations/service_trace.h"
#include "foundations/state_masks.h"
#include "service/qos_manager.h"

namespace lumo {
namespace {

/// A rollback aims at this many times the most that the media could ever use.
constexpr uint32_t kRollbackFactor = 2;

struct DemandSums {
  uint32_t min = 0;
  uint32_t required = 0;
  uint32_t subscribed = 0;
  uint32_t mediaRtp = 0;
  std::optional<uint32_t> audioMinMedia;  ///< Of the last audio service.
};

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

void CBandwidthAllocate::Configure(const Config& config) {
  const std::lock_guard lock(m_mutex);
  m_config = config;
  m_rate = config.initBandwidth;
  m_evaluatorConfig = {.initBandwidth = config.initBandwidth, .maxBandwidth = config.maxBandwidth};
}

// The services

int32_t CBandwidthAllocate::RegisterService(Service service, uint32_t serviceId) {
  if (!service) {
    SERVICE_TRACE(Error, "CBandwidthAllocate::RegisterService serviceId = " << serviceId
                                                                            << ", service is NULL");
    return ZU_ERROR_FAILURE;
  }
  {
    const std::lock_guard lock(m_mutex);
    if (FindService(serviceId) != nullptr) {
      SERVICE_TRACE(Error, "CBandwidthAllocate::RegisterService serviceId = "
                               << serviceId << ", already exist!");
      return ZU_ERROR_FAILURE;
    }
    m_paused.emplace(serviceId, std::move(service));
  }
  return Resume(serviceId);
}

int32_t CBandwidthAllocate::Resume(uint32_t serviceId) {
  if (!Activate(serviceId)) {
    SERVICE_TRACE(Warning, "CBandwidthAllocate::Resume serviceId = "
                               << serviceId << " is not available in the list");
    return ZU_ERROR_FAILURE;
  }
  SERVICE_TRACE(Debug, "CBandwidthAllocate::Resume serviceId = " << serviceId);
  Reallocate(/*useSuggestion=*/true);
  return kSuccess;
}

int32_t CBandwidthAllocate::Pause(uint32_t serviceId) {
  Deactivate(serviceId);
  SERVICE_TRACE(Debug, "CBandwidthAllocate::Pause serviceId = " << serviceId);
  Reallocate(/*useSuggestion=*/false);
  return kSuccess;
}

int32_t CBandwidthAllocate::UnregisterService(uint32_t serviceId) {
  // The service is gone before the others hear of it, so none of them can bring it back.
  {
    const std::lock_guard lock(m_mutex);
    Deactivate(serviceId);
    if (const auto entry = m_paused.extract(serviceId)) entry.mapped()->Detach();
  }
  return Pause(serviceId);
}

bool CBandwidthAllocate::Activate(uint32_t serviceId) {
  const std::lock_guard lock(m_mutex);
  auto entry = m_paused.extract(serviceId);
  if (!entry) return false;
  const auto place = std::ranges::upper_bound(m_active, entry.mapped()->GetPriority(), {},
                                              &CServiceWrapper::GetPriority);
  m_active.insert(place, std::move(entry.mapped()));
  MarkLowestPriority();
  return true;
}

void CBandwidthAllocate::Deactivate(uint32_t serviceId) {
  const std::lock_guard lock(m_mutex);
  const auto active = FindActive(serviceId);
  if (active == m_active.end()) return;
  (*active)->SetRequiredFlag(false);
  m_paused.emplace(serviceId, *active);
  m_active.erase(active);
  MarkLowestPriority();
}

void CBandwidthAllocate::MarkLowestPriority() {
  for (const Service& service : m_active) service->SetRequiredFlag(service == m_active.back());
}

bool CBandwidthAllocate::HasMoreThanAudio() const {
  return !m_active.empty() && m_active.back()->GetPriority() != kAudioPriority;
}

auto CBandwidthAllocate::FindActive(uint32_t serviceId) const
    -> std::vector<Service>::const_iterator {
  return std::ranges::find_if(
      m_active, [&](const Service& service) { return service->GetServiceId() == serviceId; });
}

auto CBandwidthAllocate::FindService(uint32_t serviceId) const -> const Service* {
  if (const auto active = FindActive(serviceId); active != m_active.end()) return &*active;
  const auto paused = m_paused.find(serviceId);
  return paused != m_paused.end() ? &paused->second : nullptr;
}

auto CBandwidthAllocate::FindServiceOrTrace(const char* operation, uint32_t serviceId) const
    -> const Service* {
  const Service* service = FindService(serviceId);
  if (service == nullptr) {
    SERVICE_TRACE(Error, operation << ", Get service failed or wrong service ID!"
                                   << "serviceId = " << serviceId << "service = " << service);
  }
  return service;
}

auto CBandwidthAllocate::GetService(uint32_t serviceId) const -> Service {
  const std::lock_guard lock(m_mutex);
  const Service* service = FindService(serviceId);
  return service != nullptr ? *service : nullptr;
}

std::vector<uint32_t> CBandwidthAllocate::GetServiceIds() const {
  const std::lock_guard lock(m_mutex);
  std::vector<uint32_t> ids;
  for (const Service& service : m_active) ids.push_back(service->GetServiceId());
  for (const auto& [id, service] : m_paused) ids.push_back(id);
  std::ranges::sort(ids);
  return ids;
}

auto CBandwidthAllocate::CopyActiveServices() const -> std::vector<Service> {
  const std::lock_guard lock(m_mutex);
  return m_active;
}

// What is passed on to one service

int32_t CBandwidthAllocate::ForwardFeedbackToService(uint32_t nowMs, uint32_t serviceId,
                                                     NetworkMetric& metric,
                                                     std::optional<MonitorResult>& result) {
  Service service;
  {
    const std::lock_guard lock(m_mutex);
    m_enoughMetrics.OnFeedback(nowMs);
    if (const auto active = FindActive(serviceId); active != m_active.end()) service = *active;
  }
  return service ? service->FeedbackNetworkMetrics(nowMs, metric, result) : kFailure;
}

int32_t CBandwidthAllocate::FeedbackDataSent(uint32_t nowMs, uint32_t serviceId, bool sendFailed,
                                             uint32_t length) {
  const std::lock_guard lock(m_mutex);
  const Service* service = FindServiceOrTrace("CBandwidthAllocate::FeedbackDataSent", serviceId);
  if (service == nullptr) return kFailure;
  (*service)->FeedbackDataSent(nowMs, sendFailed, length);
  return kSuccess;
}

int32_t CBandwidthAllocate::NotifySendFail(uint32_t serviceId) {
  const std::lock_guard lock(m_mutex);
  const Service* service = FindServiceOrTrace("CBandwidthAllocate::NotifySendFail", serviceId);
  if (service == nullptr) return kFailure;
  (*service)->NotifySendBlock();
  return kSuccess;
}

void CBandwidthAllocate::SetAdaptiveAudoBandwidthToggle(uint32_t serviceId) {
  const std::lock_guard lock(m_mutex);
  const Service* found =
      FindServiceOrTrace("CBandwidthAllocate::SetAdaptiveAudoBandwidthToggle", serviceId);
  if (found == nullptr) return;
  const Service service = *found;
  service->ForwardContactNotify(&m_audioConfig);
}

// The evaluator

void CBandwidthAllocate::EnableTopPriorityMinimum(bool enable) {
  const std::lock_guard lock(m_mutex);
  m_hasTopPriorityMinimum = enable;
}

bool CBandwidthAllocate::StoreEvaluation(const Evaluation& evaluation, bool isEstimatorDriven) {
  const std::lock_guard lock(m_mutex);
  m_rate = evaluation.bandwidth;
  m_report = {.bandwidth = evaluation.report.bandwidth,
              .reserved = evaluation.report.reserved,
              .qdelay = evaluation.report.qdelay,
              .rtt = evaluation.report.rtt};

  if ((evaluation.state & kDowngrading) && HasMoreThanAudio()) m_bBandwidthDowngraded = true;
  const bool rollback =
      !isEstimatorDriven && m_bBandwidthDowngraded && (evaluation.state & BANDWIDTH_ROLLBACK);
  if (rollback) m_bBandwidthDowngraded = false;
  return rollback;
}

bool CBandwidthAllocate::UpdateAggregateBandwidth() {
  const std::lock_guard lock(m_mutex);
  DemandSums sums = SumDemands(m_active);
  if (m_hasTopPriorityMinimum) sums.min = sums.audioMinMedia.value_or(sums.min);
  if (sums.min == 0 || sums.min > sums.required) return false;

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
  const uint32_t target = rollback ? SaturatingMul(m_peakTotalMediaRtpPacketBW, kRollbackFactor)
                                   : m_maxTotalMediaRtpPacketBW;
  if (m_totalMinBW == 0 || target == 0) return;

  const bool hasNewRange = UpdateEvaluatorRange();
  const uint32_t suggested = useSuggestion ? SuggestedBandwidth(target) : target;
  const bool wantsJump = !m_bBandwidthDowngraded && (m_rate < target || suggested != target);
  const bool jumps = CQoSManager::GetInstance().GetInitBandwidth() == 0 && (rollback || wantsJump);
  m_evaluatorConfig.initBandwidth = jumps ? suggested : 0;
  if (jumps) {
    SERVICE_TRACE(Info, "CBandwidthAllocate::TryToConfigEvaluator: m_rate:"
                            << BytesToBits(m_rate) << ", maxBW:" << BytesToBits(target)
                            << ", m_bBandwidthDowngraded:" << m_bBandwidthDowngraded
                            << ", suggestedBandwidth:" << BytesToBits(suggested)
                            << ", bandwidthRollback:" << rollback);
    m_rate = suggested;
  } else if (!hasNewRange) {
    return;
  }

  m_config.evaluator->SetConfig(m_evaluatorConfig);
  SERVICE_TRACE(Info, "CBandwidthAllocate::TryToConfigEvaluator, minBW = "
                          << BytesToBits(m_totalMinBW)
                          << "  Cfg.minBW= " << BytesToBits(m_evaluatorConfig.minBandwidth)
                          << ", maxBW = " << BytesToBits(target)
                          << "  Cfg.maxBW= " << BytesToBits(m_evaluatorConfig.maxBandwidth)
                          << ", curBW = " << BytesToBits(m_rate)
                          << "  Cfg.initBW= " << BytesToBits(m_evaluatorConfig.initBandwidth));
}

bool CBandwidthAllocate::UpdateEvaluatorRange() {
  const BandwidthEvaluatorConfig old = m_evaluatorConfig;
  m_evaluatorConfig.minBandwidth = m_totalMinBW;
  if (!m_config.highInitBandwidth) {
    m_evaluatorConfig.maxBandwidth = CQoSManager::GetInstance().GetMaxBandwidth();
  }
  return m_evaluatorConfig.minBandwidth != old.minBandwidth ||
         m_evaluatorConfig.maxBandwidth != old.maxBandwidth;
}

uint32_t CBandwidthAllocate::SuggestedBandwidth(uint32_t fallback) const {
  uint32_t suggested = 0;
  const auto& suggest = m_config.suggestInitBandwidth;
  return suggest && suggest(m_maxSubscribedBW, suggested) ? suggested : fallback;
}

// The allocation

void CBandwidthAllocate::Reallocate(bool useSuggestion) {
  UpdateAggregateBandwidth();
  TryToConfigEvaluator(useSuggestion, /*rollback=*/false);
  Allocate(BANDWIDTH_REALLOC);
}

void CBandwidthAllocate::ComputeWeightedShares(uint32_t bandwidth) {
  const std::lock_guard lock(m_mutex);
  if (!m_audioConfig.enabled) return;
  CollectClaims();
  const uint32_t share = ProposeAudioShare(bandwidth, m_audioConfig, m_claims);
  for (const Service& service : CopyActiveServices()) {
    if (service->GetPriority() == kAudioPriority) service->SetShare(share);
  }
}

void CBandwidthAllocate::Allocate(BandwidthState reason) {
  const bool isEnough = Divide();
  if (reason == BANDWIDTH_REALLOC && isEnough) reason |= BANDWIDTH_REACH_MAX;
  NotifyServices(reason);
}

bool CBandwidthAllocate::Divide() {
  const std::lock_guard lock(m_mutex);
  m_isEnough = IsBandwidthEnough();
  if (m_config.isEstimatorDriven) {
    m_rate = std::min(m_rate, CQoSManager::GetInstance().GetMaxBandwidth());
  }
  CollectClaims();
  m_outcome = SplitBandwidth(m_rate, ChooseSurplusRule(), m_claims);

  if (!m_config.isEstimatorDriven) {
    m_config.evaluator->EnableProbing(!m_isEnough, NowMs());
    m_config.evaluator->SetRequiredBandwidth(m_maxTotalRequiredBW);
  }
  m_enoughMetrics.OnAllocation(!m_active.empty(), m_isEnough);
  return m_isEnough;
}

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

// Queries

bool CBandwidthAllocate::GetEnoughRatio(uint32_t nowMs, NetworkMetricStatsEx& stats) {
  const std::lock_guard lock(m_mutex);
  return m_enoughMetrics.GetEnoughRatio(nowMs, stats.bandwidthEnoughRatio);
}

BandwidthPair CBandwidthAllocate::GetCallBandwidth() const {
  const std::lock_guard lock(m_mutex);
  return {.requested = m_maxSubscribedBW, .reached = m_rate};
}

}  // namespace lumo
