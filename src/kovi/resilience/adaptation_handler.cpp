#include "kovi/resilience/adaptation_handler.h"

#include "foundations/trace.h"

namespace {

constexpr kovi::DowngradeWatch::Traits kWatchTraits = {
    .unobserved = lumo::ROLLBACK_TRIGGER,
    .tag = lumo::kFecTag,
    .name = "CAdaptFBHandler::UpdateDowngrading",
    .observationText = "Observing ",
    .observationLevel = lumo::TraceLevel::Info,
};

}  // namespace

CAdaptFBHandler::CAdaptFBHandler() : m_watch(kWatchTraits, m_logPrefix, this) {}

void CAdaptFBHandler::FeedbackReceived(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) {
  const bool wasProbing = IsProbing();
  m_state = feedback.state;
  m_probingEnded = wasProbing && !IsProbing();

  m_bandwidthIncreased = feedback.availableBandwidth > m_bandwidth || (IsProbing() && !wasProbing);
  m_bandwidthDecreased = feedback.availableBandwidth < m_bandwidth;
  if (feedback.availableBandwidth != 0) m_bandwidth = feedback.availableBandwidth;

  UpdateDowngrading(feedback, nowMs);
}

void CAdaptFBHandler::UpdateDowngrading(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) {
  m_watch.Update(feedback, nowMs);
  m_lossHandler.FeedbackReceived(feedback.lossRatio, nowMs, IsObserving());
}

bool CAdaptFBHandler::IsDowngrading() const {
  return kovi::IsDowngradeWithout(m_state, lumo::ROLLBACK_TRIGGER);
}

void CAdaptFBHandler::SetLogPrefix(const std::string& prefix) {
  CLogPrefix::SetLogPrefix(prefix);
  m_lossHandler.SetLogPrefix(prefix);
}
