/*
 * Splits the bandwidth between media, FEC and retransmission each time an allocation is due. The
 * redundancy ratio of m_rtxCtrl and the FEC ratio first determine the media, which is held within
 * its limits. FEC is sized next, and retransmission is offered what FEC leaves. If the three
 * together exceed the bandwidth, only the two kinds of protection give way. Feedback goes to both
 * the base allocator and m_rtxCtrl, so later splits follow the loss.
 */
#include "kovi/resilience/even_allocator.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "kovi/resilience/ratios.h"

namespace kovi {
namespace {

ResilienceAllocation ShrinkProtectionToFit(ResilienceAllocation wanted, uint32_t bandwidth) {
  const auto [fec, rtx, media] = wanted;
  // Summed in 64 bits, since three 32-bit rates could wrap round and seem to fit.
  if (uint64_t{fec} + rtx + media <= bandwidth) return wanted;

  // If media alone fills the bandwidth, this is 0 and all protection is dropped. Media itself is
  // never cut here.
  const uint32_t rest = lumo::SaturatingSub(bandwidth, media);
  if (rtx == 0) return {rest, 0, media};
  // Both shrink in the proportion they were wanted. With a bandwidth of 1000, FEC 300,
  // retransmission 100 and media 800, the rest is 200 and the ratio 3, which gives 150 and 50.
  const double fecToRtx = static_cast<double>(fec) / rtx;
  return {lumo::SaturateCast<uint32_t>(rest * fecToRtx / (fecToRtx + 1)),
          lumo::SaturateCast<uint32_t>(rest / (fecToRtx + 1)), media};
}

}  // namespace

void LossExponentialEvenAllocator::UpdateAdaptationFeedback(const AdaptationFeedback& feedback,
                                                            uint32_t nowMs) {
  LossExponentialAllocator::UpdateAdaptationFeedback(feedback, nowMs);
  m_rtxCtrl.OnLossFeedback(feedback, nowMs);
}

void LossExponentialEvenAllocator::UpdateAllocationEvent(uint32_t nowMs) {
  const uint32_t bandwidth = m_owner.adaptation.Bandwidth();
  const float rtxRatio = m_rtxCtrl.GetRtxRedundancy(nowMs);
  const uint32_t media = MediaShare(bandwidth, rtxRatio);
  const uint32_t fec = IsRtxProtected() ? lumo::Scale(bandwidth, ShareOfTotal(m_fecToRtpRatio))
                                        : lumo::Scale(media, m_fecToRtpRatio);
  const uint32_t remaining = lumo::SaturatingSub(bandwidth, fec);
  m_allocation =
      ShrinkProtectionToFit({fec, GetRTXRate(nowMs, media, remaining), media}, bandwidth);
  CALL_TRACE(Detail, "UpdateAllocationEvent, mediaBandwidth = "
                         << media << ", rtxBandwidth = " << m_allocation.rtxBandwidth
                         << ", fecBandwidth = " << m_allocation.fecBandwidth
                         << ", availBW = " << bandwidth << ", m_fecToRtpRatio = " << m_fecToRtpRatio
                         << ", redundancyRatio = " << rtxRatio
                         << ", remainBandwidth = " << remaining);
}

uint32_t LossExponentialEvenAllocator::MediaShare(uint32_t bandwidth, float rtxRatio) const {
  // FEC over retransmission multiplies the overheads. With ratios of 0.25 for retransmission and
  // 0.2 for FEC the divisor is 1.25 * 1.2 = 1.5, otherwise 1.45; so 1500 or 1450 is needed for
  // 1000 of media.
  const double totalToMedia =
      IsRtxProtected() ? (rtxRatio + 1) * (m_fecToRtpRatio + 1) : m_fecToRtpRatio + rtxRatio + 1;
  const auto media = lumo::SaturateCast<uint32_t>(bandwidth / totalToMedia);
  // The maximum is tested first and wins for media above it. Raising media to the minimum can push
  // the sum past the bandwidth, which ShrinkProtectionToFit then settles.
  return media > m_maxMediaBandwidth ? m_maxMediaBandwidth : std::max(media, m_minMediaBandwidth);
}

/// The rate goes by the media that is planned, not by what has been sent or retransmitted.
uint32_t LossExponentialEvenAllocator::GetRTXRate(uint32_t nowMs, uint32_t media,
                                                  uint32_t bandwidth) {
  const bool congested = IsCongested();
  const AdaptationFeedback feedback = MakeRtxFeedback(bandwidth, nowMs);
  // Only the media is a plan; the FEC bitrate is the one last reported by the sender.
  const SenderReport planned = {.mediaBitrate = media, .fecBitrate = m_senderReport.fecBitrate};
  CALL_TRACE(Detail, "GetRTXRate fb.availableBandwidth = "
                         << bandwidth << ", fb.rttInMs = " << feedback.rttInMs << ", lossRatio = "
                         << feedback.lossRatio << ", congestionHappend = " << congested);
  return m_rtxCtrl.UpdateRtxRateFromLossSamples(planned, feedback, congested, nowMs);
}

}  // namespace kovi
