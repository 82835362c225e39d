/*
 * Turns the sequence numbers of arriving packets into loss counts, loss rates and a packet rate,
 * using a ring of short periods. Notify starts the ring or adds to the current period, after
 * opening a new one if the current has run its time. The loss of a period is the span of its
 * sequence numbers less the packets received in it, worked out again whenever it is asked for.
 * Closed periods also go into running sums, so the totals outlive the slots that are reused.
 */
#include "measurement/loss_ratio_window.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "measurement/sequence_distance.h"

namespace lumo {
namespace {

constexpr uint32_t kPeriodMs = 100;

/// A longer silence starts the window over, and an older period counts for nothing.
constexpr uint32_t kMemoryMs = 10'000;

constexpr uint32_t kPacketRateSpanMs = 1000;
constexpr float kPercent = 100;

/// How many periods a span reaches into, the current one included.
uint32_t PeriodsIn(uint32_t spanMs) {
  // A span of 250 ms gives 4 and a span of 0 gives 1. The 64-bit sum keeps spans near the 32-bit
  // limit from overflowing.
  return static_cast<uint32_t>((uint64_t{spanMs} + kPeriodMs - 1) / kPeriodMs) + 1;
}

/// Full weight for the newer half of the window, then a straight line down toward its end. A
/// period inside the window is never further away than the window is long.
double WeightAt(uint32_t distance, uint32_t windowPeriods) {
  // For a window of 1000 ms, which is 11 periods, distances up to 5 weigh 1, distance 6 about 0.92
  // and distance 11 about 0.15. The added 1 keeps the last weight above 0.
  if (distance <= windowPeriods / 2) return 1;
  return 1 - (distance - 0.5 * windowPeriods) / (0.5 * windowPeriods + 1);
}

}  // namespace

void CQosNetworkPacketLossRatio::Notify(uint32_t nowMs, uint16_t sequence,
                                        PacketRecvType recvType) {
  // The difference is unsigned, so a time that went back becomes a huge number and takes the same
  // branch as a long silence.
  if (HasStarted() && nowMs - m_lastTickMs > kMemoryMs) {
    LUMO_TRACE(Warning, "CQosNetworkPacketLossRatio::Notify, time rollback or skip, seq = "
                            << sequence << ", recvType = " << recvType
                            << ", record_ts = " << m_periods[m_currPos].startMs
                            << ", escaped = " << WrappingDiff(nowMs, m_lastTickMs)
                            << ", current tick = " << nowMs << ", last tick = " << m_lastTickMs);
    Clear();
  }
  // Checked after the clearing, so the packet that ended the old window can begin the new one in
  // the same call.
  if (!HasStarted()) return Start(nowMs, sequence, recvType);

  if (nowMs - m_periods[m_currPos].startMs > kPeriodMs) OpenNextPeriod(nowMs);
  Period& current = m_periods[m_currPos];
  if (recvType == PKT_RECV_NORMAL) {
    ++current.received;
    // A late packet counts as received but must not pull the end of the span back.
    if (SequenceDistance(current.highestSequence, sequence) > 0) current.highestSequence = sequence;
  }
  m_lastTickMs = nowMs;

  LUMO_TRACE(Detail, "CQosNetworkPacketLossRatio::Notify, m_currPos = "
                         << m_currPos << ", record_ts = " << current.startMs
                         << ", record_max_seq = " << current.highestSequence
                         << ", record_min_seq = " << current.firstSequence << ", ts = " << nowMs
                         << ", cur_seq = " << sequence << ", recvType = " << recvType);
}

void CQosNetworkPacketLossRatio::Start(uint32_t nowMs, uint16_t sequence, PacketRecvType recvType) {
  if (recvType != PKT_RECV_NORMAL) return;
  // Starting one before the packet makes the expected count 1, matching the 1 received. For
  // sequence 0 the start wraps to 65535 and the 16-bit difference is still 1.
  m_periods[m_currPos] = {static_cast<uint16_t>(sequence - 1), sequence, 1, nowMs};
  m_periodCount = 1;
  m_lastTickMs = nowMs;
}

// The other slots keep old data, which is never read because the count limits the loops. The
// current slot must be emptied, since the totals and the packet rate read it even before a start.
void CQosNetworkPacketLossRatio::Clear() {
  m_periodCount = m_currPos = 0;
  m_periods[m_currPos] = {};
  m_totalLost = 0;
  m_totalReceived = 0;
}

void CQosNetworkPacketLossRatio::OpenNextPeriod(uint32_t nowMs) {
  const Period& closed = m_periods[m_currPos];
  // The loss has to be added before the position moves on, and only once, as the period is closed
  // for good.
  m_totalLost = WrappingAdd(m_totalLost, CalculateLoss(m_currPos));
  m_totalReceived += closed.received;

  m_currPos = (m_currPos + 1) % kSlotCount;
  // The new span begins where the closed one ended, so a gap across the border belongs to the new
  // period. If the old one ended at 120 and only 123 arrives, 3 are expected and 2 are lost.
  m_periods[m_currPos] = {closed.highestSequence, closed.highestSequence, 0, nowMs};
  m_periodCount = std::min(m_periodCount + 1, kSlotCount);
}

int32_t CQosNetworkPacketLossRatio::CalculateLoss(uint32_t index) const {
  const Period& period = m_periods[index];
  // Cutting to 16 bits carries the span over a wrap: from 65530 to 4 is 10.
  const auto expected = static_cast<uint16_t>(period.highestSequence - period.firstSequence);
  const int32_t loss = WrappingDiff(uint32_t{expected}, period.received);
  LUMO_TRACE(Detail, "CQosNetworkPacketLossRatio::CalculateLoss, index = "
                         << index << ", expectedRecvd = " << expected
                         << ", recvd = " << period.received << ", loss = " << loss);
  return loss;
}

int32_t CQosNetworkPacketLossRatio::GetAvgLossStat(uint32_t nowMs, float& totalLoss,
                                                   float& totalRecvd, uint32_t windowMs) const {
  const uint32_t cutOffMs = nowMs - windowMs;
  const uint32_t windowPeriods = PeriodsIn(windowMs);
  uint32_t samples = 0;
  for (uint32_t back = 0; back < m_periodCount; ++back) {
    const uint32_t index = SlotOf(back);
    const Period& period = m_periods[index];
    // Periods are visited from newest to oldest, so the first one that starts before the cut-off
    // ends the search. The signed difference still works when the cut-off has wrapped below 0.
    if (WrappingDiff(period.startMs, cutOffMs) < 0) break;
    const uint32_t ageMs = nowMs - period.startMs;
    // Limits windows longer than the memory. A period that starts after `nowMs` is skipped too,
    // since its age wraps to a huge number.
    if (ageMs > kMemoryMs) continue;

    const uint32_t distance = PeriodsIn(ageMs);
    const double weight = WeightAt(distance, windowPeriods);
    const int32_t loss = CalculateLoss(index);
    totalRecvd += static_cast<float>(period.received * weight);
    totalLoss += static_cast<float>(loss * weight);
    // A negative loss wraps in the cast, and the unsigned addition then subtracts it: 5 received
    // with a loss of -1 adds 4.
    samples += period.received + static_cast<uint32_t>(loss);
    LUMO_TRACE(Detail, "CQosNetworkPacketLossRatio::GetAvgLossStat, index = "
                           << index << ", tick = " << period.startMs
                           << ", recvd = " << period.received << ", loss = " << loss
                           << ", weight = " << weight << ", dist = " << distance);
  }

  // Clamped only after the loop, so a surplus in one period can first cancel the loss of another,
  // such as a packet that arrived one period late.
  totalLoss = std::max(totalLoss, 0.0f);
  if (totalLoss > 0) {
    LUMO_TRACE(Detail, "----------->CQosNetworkPacketLossRatio::GetAvgLossStat, lr = "
                           << totalLoss * kPercent / (totalLoss + totalRecvd)
                           << "%, totalLoss = " << totalLoss << ", totalRecvd = " << totalRecvd
                           << ", cutOffTick = " << cutOffMs << ", nowTick = " << nowMs
                           << ", totalSamples = " << samples);
  }
  return SaturateCast<int32_t>(samples);
}

float CQosNetworkPacketLossRatio::GetLossRate(uint32_t nowMs, uint32_t windowMs) const {
  float loss = 0;
  float received = 0;
  GetAvgLossStat(nowMs, loss, received, windowMs);
  const float lossRate = loss > 0 ? loss / (loss + received) : 0;
  LUMO_TRACE(Detail, "CQosNetworkPacketLossRatio::GetLossRate, lr = "
                         << lossRate << ", totalLoss = " << loss << ", totalRecvd = " << received);
  return lossRate;
}

// The current period is not in the sums until it closes, so its share is added here.
void CQosNetworkPacketLossRatio::GetTotalLoss(uint32_t& totalLoss, uint32_t& totalRecvd) const {
  totalLoss =
      SaturateCast<uint32_t>(m_totalLost) + SaturateCast<uint32_t>(CalculateLoss(m_currPos));
  totalRecvd = m_totalReceived + m_periods[m_currPos].received;
}

// Counts by sequence numbers, so lost packets are included, and stops at the start of the current
// period, which is still filling. First sequences of 1000 and 1050 with starts 500 ms apart give
// 100 per second.
uint32_t CQosNetworkPacketLossRatio::GetPacketRate() const {
  const Period& current = m_periods[m_currPos];
  const Period* base = &current;
  for (uint32_t back = 1; back < m_periodCount; ++back) {
    const Period& earlier = m_periods[SlotOf(back)];
    if (current.startMs - earlier.startMs > kPacketRateSpanMs) break;
    base = &earlier;
  }
  const uint32_t packets = static_cast<uint16_t>(current.firstSequence - base->firstSequence);
  // With a single period both differences are 0, and the lower limit of 1 turns the division into
  // 0 / 1.
  return packets * kMsPerSecond / std::max(current.startMs - base->startMs, 1U);
}

}  // namespace lumo
