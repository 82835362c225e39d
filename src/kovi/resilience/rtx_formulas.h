#pragma once

// What retransmission costs in time and bandwidth, and what loss it leaves. Every result is finite
// for finite times and for losses from 0 to 1.

#include <array>
#include <cstdint>

namespace kovi {

/// How long it takes to get a lost packet through, in ms, by loss row (up to 20, 40, ... 800 per
/// mille, and beyond) and round-trip column (up to 10, 25, 50, 75 ... 300 ms, and beyond).
using RtxDelayTable = std::array<std::array<uint16_t, 13>, 40>;
extern const RtxDelayTable kRtxDelayTable;

/// The rounds that a loss above 95 % would take.
inline constexpr int32_t kEndlessRounds = -1;

/// How long it takes to get a lost packet through, in ms. 0 below 0.1 % of loss.
uint16_t LookupRtxDelay(float loss, uint32_t rttMs);

/// Retransmissions in percent of the media. 0 below 0.1 % of loss.
uint16_t LookupRtxRedundancy(float loss);

/// The retransmissions after which the chance of losing every copy of a packet is down to
/// `targetLoss`, or kEndlessRounds.
int32_t GetRetransmissionRounds(float loss, float targetLoss);

/// The share of retransmissions in all that is sent. The rounds for which the delay budget has no
/// time are sent together in the last one that fits.
float EstimateRtxOverhead(float loss, float targetLoss, float delayBudgetSec, float roundTimeSec);

/// The seconds from a loss to the arrival of its first retransmission. Rates are in packets per
/// second.
float EstimateRecoveryDelay(float nackIntervalSec, float rttSec, uint32_t packetRate,
                            uint32_t extraPacketRate);

/// Rounds a time up to a multiple of the quantum, which counts as at least 20 ms.
float QuantizeUp(float quantumSec, float valueSec);

/// The loss that remains after all the retransmissions that fit into the delay budget.
float EstimateRtxResidualLoss(float delayBudgetSec, float roundTimeSec, float recoveryDelaySec,
                              float loss);

/// The loss that a packet and each of its `rounds` retransmissions may have, so that together they
/// reach `targetLoss`.
float PerTransmissionTarget(float targetLoss, uint32_t rounds);

}  // namespace kovi
