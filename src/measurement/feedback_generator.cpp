/*
 * Gathers what arrives from each source and condenses it into one metric. A packet enters through
 * OnDataReceived, which updates the records of its source and, for a normal arrival, the rate
 * meter and the early-feedback checker that all sources share; its result tells the caller that
 * feedback is due. GetNetworkMetricFeedback then fills the metric from Summarise, which combines
 * the sources that are not idle. Filling it also clears their delay averages, so it is not a
 * read-only query.
 */
#include "measurement/feedback_generator.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

constexpr uint32_t kDefaultMaxItems = 32;

/// A source that has been silent this long no longer speaks for the path, and may be replaced.
constexpr uint32_t kIdleMs = 5000;

// Loss is measured over the first window, or over the wide one when that has too few packets.
constexpr uint32_t kLossWindowMs = 1000;
constexpr uint32_t kWideLossWindowMs = 3000;
// Below this, a single lost packet would move the ratio by more than three points of a hundred.
constexpr int64_t kFewestLossSamples = 30;

// Only normal arrivals restart lastUpdate, so a source that delivers nothing but recovered packets
// still goes idle.
bool IsIdle(const CFeedbackItem& item, uint32_t nowMs) {
  return item.lastUpdate.overtime_mills(nowMs, kIdleMs);
}

template <typename T>
void WriteIfWanted(T* output, T value) {
  if (output != nullptr) *output = value;
}

}  // namespace

// Zero asks for the default limit. The reservation is capped at that default, so a huge limit
// costs no memory up front; the map can still grow beyond it.
CFeedbackGenerator::CFeedbackGenerator(uint32_t maxItems)
    : m_maxItems(maxItems != 0 ? maxItems : kDefaultMaxItems) {
  m_feedbackItems.reserve(std::min(m_maxItems, kDefaultMaxItems));
}

// Sources that exist already are not touched; a new one takes m_logPrefix when it is created.
void CFeedbackGenerator::SetLogPrefix(const std::string& prefix) {
  m_logPrefix = prefix;
  m_rateMeter.SetLogPrefix(prefix);
  m_earlyFeedbackChecker.SetLogPrefix(prefix);
}

// True means that feedback is due now. Returning it has already restarted the interval and the
// checker, so a caller that ignores it waits for the next occasion.
bool CFeedbackGenerator::OnDataReceived(uint32_t nowMs, uint32_t sourceId, uint16_t sequence,
                                        uint32_t length, uint32_t txTimestamp, uint32_t rxTimestamp,
                                        PacketRecvType recvType, bool isMedia) {
  LUMO_TRACE(Detail, "CFeedbackGenerator::OnDataReceived, sourceId="
                         << sourceId << ", sequence=" << sequence << ", length=" << length
                         << ", nowTick=" << nowMs << ", txTimestamp=" << txTimestamp
                         << ", rxTimestamp=" << rxTimestamp << ", recvType=" << recvType
                         << ", bMedia=" << isMedia);
  // Looked up before anything is created, so a packet of a known source never evicts another one,
  // and its isMedia flag is not consulted again.
  const auto known = m_feedbackItems.find(sourceId);
  CFeedbackItem* item = known != m_feedbackItems.end()
                            ? &known->second
                            : CreateFeedbackItem(nowMs, sourceId, isMedia);
  if (item == nullptr) {
    LUMO_TRACE(Detail, "CFeedbackGenerator::OnDataReceived, m_feedbackItems is full, sourceId="
                           << sourceId);
    return false;
  }

  // Both loss records take recovered packets too, so they must be fed before the return below.
  item->lossWindow.Notify(nowMs, sequence, recvType);
  if (item->IsMedia()) item->residualLoss->Record(sequence, nowMs, recvType);
  // Any other kind of arrival ends here: it does not keep the source alive, count towards the rate
  // or trigger feedback.
  if (recvType != PKT_RECV_NORMAL) return false;

  item->lastUpdate.start(nowMs);
  item->qdelay.Notify(nowMs, txTimestamp, rxTimestamp, /*resetBase=*/false);
  m_rateMeter.measure(length, nowMs);
  // Comes after the delay and rate updates, since it reads both results with this packet included.
  m_earlyFeedbackChecker.Update(item->qdelay.GetQDelay(), m_rateMeter.getRate(nowMs), length,
                                nowMs);
  if (!IsFeedbackTime(nowMs) && !CanFeedback()) return false;

  // Both restart together, so early feedback also postpones the regular one. With an interval of
  // 250 ms and early feedback at 100 ms, the next regular one is due at about 350 ms, not 250.
  m_earlyFeedbackChecker.Reset();
  m_lastFeedback.start(nowMs);
  return true;
}

bool CFeedbackGenerator::IsFeedbackTime(uint32_t nowMs) const {
  return m_lastFeedback.overtime_mills(nowMs, m_feedbackIntervalMs);
}

bool CFeedbackGenerator::CanFeedback() const {
  return m_earlyFeedback && m_earlyFeedbackChecker.CanFeedback();
}

// Null when the map is full and no source is idle. The pointer leads into the map and holds until
// that entry is erased; a rehash does not move it.
CFeedbackItem* CFeedbackGenerator::CreateFeedbackItem(uint32_t nowMs, uint32_t sourceId,
                                                      bool isMedia) {
  // Runs even when there is room, so idle entries go one at a time as new sources appear. It must
  // precede the size check, which may depend on the place it frees.
  EraseOneIdleItem(nowMs);
  if (m_feedbackItems.size() >= m_maxItems) return nullptr;

  CFeedbackItem& item = m_feedbackItems[sourceId];
  item.lossWindow.SetLogPrefix(m_logPrefix);
  item.qdelay.SetLogPrefix(m_logPrefix);
  // The first packet decides for good whether the source is media. Without this record it is left
  // out of all residual loss figures.
  if (isMedia) item.residualLoss.emplace(m_observeIntervalMs, m_maxPacketRecords);
  LUMO_TRACE(Info, "CFeedbackGenerator::CreateFeedbackItem, new, sourceId="
                       << sourceId << ", bMedia=" << isMedia << ", observeInterval="
                       << m_observeIntervalMs << ", maxPktSize=" << m_maxPacketRecords);
  return &item;
}

// Takes the first idle entry in the map's order, which is unspecified, not the one that has been
// silent longest. Its loss totals go with it, so sums over all sources can drop.
void CFeedbackGenerator::EraseOneIdleItem(uint32_t nowMs) {
  const auto idle = std::ranges::find_if(
      m_feedbackItems, [&](const auto& entry) { return IsIdle(entry.second, nowMs); });
  if (idle == m_feedbackItems.end()) return;
  LUMO_TRACE(Info, "CFeedbackGenerator::CreateFeedbackItem, erase, sourceId="
                       << idle->first << ", bMedia=" << idle->second.IsMedia());
  m_feedbackItems.erase(idle);
}

// A null metric returns before Summarise, so the delay averages survive. Fields for which there is
// no data keep the caller's values.
void CFeedbackGenerator::GetNetworkMetricFeedback(uint32_t nowMs, NetworkMetric* metric) {
  if (metric == nullptr) return;
  Summary summary = Summarise(nowMs);
  // The wide window replaces the short one's sums instead of adding to them, and it covers idle
  // sources as well. Delay and media loss stay as summarised.
  if (summary.samples < kFewestLossSamples) {
    GetAvgLossStat(nowMs, &summary.loss, &summary.received, kWideLossWindowMs, kAllSources);
  }

  metric->recvRate = m_rateMeter.getRate(nowMs);
  metric->qdelay = summary.maxQDelay;
  // With no packets there is no ratio, and the division would be by zero.
  if (const float packets = summary.loss + summary.received; packets > 0) {
    metric->lossRatio = summary.loss / packets;
  }
  const ResidualLossStat& media = summary.media;
  // WriteMediaLoss divides by the sample count, so it must not be called with zero.
  if (media.Samples() != 0) WriteMediaLoss(media, *metric);

  LUMO_TRACE(Detail,
             "CFeedbackGenerator::GetNetworkMetricFeedback, lossRatio = "
                 << metric->lossRatio << ", residualLossRatio = " << metric->residualLossRatio
                 << ", mediaLossRatio = " << metric->mediaLossRatio << ", qdelay = "
                 << metric->qdelay << ", recvRate = " << BytesToBits(metric->recvRate)
                 << ", totalRecvd = " << summary.received << ", totalLoss = " << summary.loss
                 << ", totalSamples = " << summary.samples
                 << ", totalRecvdForResidual = " << media.arrived[PKT_RECV_NORMAL]
                 << ", totalLossForResidual = " << media.LostBeforeRecovery()
                 << ", totalRecovByFecForResidual = " << media.arrived[PKT_RECV_FEC]
                 << ", totalRecovByRtxForResidual = " << media.arrived[PKT_RECV_RTX]
                 << ", totalRecovByFecOverRtxForResidual = " << media.arrived[PKT_RECV_FEC_OVER_RTX]
                 << ", totalRecovByRtxOverFecForResidual = " << media.arrived[PKT_RECV_RTX_OVER_FEC]
                 << ", totalSamplesForResidual = " << media.Samples()
                 << ", totalMediaResidualLoss = " << media.residualLost);
}

CFeedbackGenerator::Summary CFeedbackGenerator::Summarise(uint32_t nowMs) {
  Summary summary;
  for (auto& [sourceId, item] : m_feedbackItems) {
    if (IsIdle(item, nowMs)) continue;
    // The worst source sets the delay. It has to be read before its average is cleared.
    summary.maxQDelay = std::max(summary.maxQDelay, item.qdelay.GetQDelay());
    item.qdelay.ClearAverage();
    // Packets are summed before any division, so busy sources weigh more: 0 lost of 90 and 5 lost
    // of 10 give 5 / 100 = 0.05, not the mean of the two ratios, 0.25.
    summary.samples +=
        item.lossWindow.GetAvgLossStat(nowMs, summary.loss, summary.received, kLossWindowMs);
    if (item.IsMedia()) item.residualLoss->GetStat(nowMs, kLossWindowMs, summary.media);
  }
  return summary;
}

// Needs a nonzero sample count. With 100 samples, 8 lost before recovery and 2 lost for good, the
// media ratio is 0.08 and the residual one 0.02.
void CFeedbackGenerator::WriteMediaLoss(const ResidualLossStat& media,
                                        NetworkMetric& metric) const {
  const auto samples = static_cast<float>(media.Samples());
  metric.residualLossRatio = static_cast<float>(media.residualLost) / samples;
  metric.mediaLossRatio = static_cast<float>(media.LostBeforeRecovery()) / samples;

  // Rebuilt from zero on each call, and over idle sources too, unlike the ratios above.
  ArrivalCounters counters;
  for (const auto& [sourceId, item] : m_feedbackItems) {
    if (item.IsMedia()) counters += item.residualLoss->Counters();
  }
  counters.WriteTo(metric);
}

template <typename Visit>
bool CFeedbackGenerator::ForLossWindows(uint32_t sourceId, Visit visit) const {
  // Succeeds even when there are no sources, so an empty map gives zeros and no trace of a wrong
  // source.
  if (sourceId == kAllSources) {
    for (const auto& [anyId, item] : m_feedbackItems) visit(item.lossWindow);
    return true;
  }
  const auto known = m_feedbackItems.find(sourceId);
  if (known == m_feedbackItems.end()) return false;
  visit(known->second.lossWindow);
  return true;
}

// An unknown source yields zeros, which are still written. Either output may be null.
void CFeedbackGenerator::GetAvgLossStat(uint32_t nowMs, float* totalLoss, float* totalRecvd,
                                        uint32_t windowMs, uint32_t sourceId) {
  float loss = 0;
  float received = 0;
  const bool found = ForLossWindows(sourceId, [&](const CQosNetworkPacketLossRatio& window) {
    window.GetAvgLossStat(nowMs, loss, received, windowMs);
  });
  if (!found) {
    LUMO_TRACE(Detail, "CFeedbackGenerator::GetAvgLossStat, wrong sourceId, sourceId=" << sourceId);
  }
  WriteIfWanted(totalLoss, loss);
  WriteIfWanted(totalRecvd, received);
}

void CFeedbackGenerator::GetTotalLossRecord(uint32_t* totalLoss, uint32_t* totalRecvd,
                                            uint32_t sourceId) {
  uint32_t loss = 0;
  uint32_t received = 0;
  const bool found = ForLossWindows(sourceId, [&](const CQosNetworkPacketLossRatio& window) {
    // Fresh for each window and added afterwards, so the sum holds even if the call overwrites its
    // arguments.
    uint32_t sourceLoss = 0;
    uint32_t sourceReceived = 0;
    window.GetTotalLoss(sourceLoss, sourceReceived);
    loss += sourceLoss;
    received += sourceReceived;
  });
  if (!found) {
    LUMO_TRACE(Detail,
               "CFeedbackGenerator::GetTotalLossRecord, wrong sourceId, sourceId=" << sourceId);
  }
  WriteIfWanted(totalLoss, loss);
  WriteIfWanted(totalRecvd, received);
}

std::unique_ptr<IQoSFeedbackGenerator> CreateFeedbackGenerator(uint32_t maxItems,
                                                               AdjustmentPolicy /*policy*/,
                                                               ConnectionType connection) {
  auto generator = std::make_unique<CFeedbackGenerator>(maxItems);
  // Over TCP the interval alone decides when feedback is due.
  if (connection == ConnectionType::Tcp) generator->DisableEarlyFeedback();
  return generator;
}

}  // namespace lumo
