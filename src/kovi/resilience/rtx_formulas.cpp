/*
 * Answers questions about retransmission with stateless functions: two look up a table by loss,
 * and the others compute from loss, times and packet rates. EstimateRtxOverhead combines the
 * helpers: GetRetransmissionRounds says how many rounds are needed, RoundsWithin how many fit, and
 * the expected number of transmissions gives the share. Lower bounds on the inputs keep logarithms
 * and divisions finite.
 */
#include "kovi/resilience/rtx_formulas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "foundations/arithmetic.h"
#include "kovi/resilience/ratios.h"

namespace kovi {
namespace {

// Taken from the table type, so that the limits, multipliers and percentages have as many rows as
// the delay table.
constexpr size_t kLossRowCount = RtxDelayTable{}.size();
constexpr uint32_t kLossRowStepPermille = 20;

// A row or a column holds the values up to its limit, and the last one all beyond.
constexpr auto kLossRowsPermille = [] {
  std::array<uint32_t, kLossRowCount> limits{};
  for (uint32_t row = 0; row < kLossRowCount; ++row) limits[row] = (row + 1) * kLossRowStepPermille;
  return limits;
}();
constexpr std::array<uint32_t, RtxDelayTable::value_type{}.size()> kRttColumnsMs = {
    10, 25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 275, 300};

/// The delay of each loss row, in that of the first.
constexpr std::array<double, kLossRowCount> kRtxDelayMultipliers = {
    1,   1,   1,   1.5, 1.5, 1.5, 1.5, 1.5, 2, 2,   2, 2, 2,   2.5, 2.5, 2.5, 2.5, 3,  3,  3,
    3.5, 3.5, 3.5, 4,   4,   4.5, 4.5, 5,   5, 5.5, 6, 6, 6.5, 7,   7.5, 8.5, 9,   10, 11, 12};

/// The first row allows for two round trips and this wait.
constexpr uint32_t kRtxWaitMs = 100;

// Relative to the media, so values may pass 100: a loss of 510 per mille falls into the row up to
// 520 and gives 106.
constexpr std::array<uint16_t, kLossRowCount> kRtxRedundancyPercent = {
    2,  4,  6,  8,  11, 13,  16,  18,  21,  24,  27,  31,  34,  38,  42,  46,  50,  55,  60,  65,
    71, 77, 83, 90, 98, 106, 115, 125, 135, 147, 160, 173, 189, 207, 227, 251, 277, 309, 345, 389};

// The ranges within which the formulas are trusted.
constexpr float kMaxRepairableLoss = 0.95f;
// Keeps the logarithm finite for a target of 0.
constexpr float kMinTargetLoss = 0.000001f;
constexpr float kMinRoundTimeSec = 0.01f;
constexpr float kMinQuantumSec = 0.02f;
constexpr uint32_t kMinPacketRate = 30;

template <size_t Count>
size_t IndexOf(const std::array<uint32_t, Count>& limits, uint32_t value) {
  // The last limit is left out of the search, so anything larger still gets the last index. For
  // loss, 20 gives row 0, 21 gives row 1 and 900 gives row 39.
  return std::lower_bound(limits.begin(), std::prev(limits.end()), value) - limits.begin();
}

uint32_t RoundsWithin(float timeSec, float roundTimeSec) {
  return lumo::SaturateCast<uint32_t>(timeSec / std::max(kMinRoundTimeSec, roundTimeSec));
}

/// How often a packet is sent on average when it is tried until it arrives, `tries` times at most.
template <std::floating_point Real>
Real ExpectedTransmissions(Real loss, uint64_t tries) {
  const auto limit = static_cast<Real>(tries);
  // Sums 1 + loss + loss² and so on, one term for each try. A loss of 0.5 and 3 tries give 1.75.
  // At a loss of 1 the closed form would divide by zero, and every try is used.
  return loss < 1 ? (1 - std::pow(loss, limit)) / (1 - loss) : limit;
}

// Of 1.25 transmissions per packet, 0.25 are repeats, which is a share of 0.2.
template <std::floating_point Real>
float RetransmittedShare(Real transmissions) {
  return static_cast<float>(1 - 1 / std::max(Real{1}, transmissions));
}

}  // namespace

constexpr RtxDelayTable kRtxDelayTable = [] {
  RtxDelayTable table{};
  for (size_t row = 0; row < table.size(); ++row) {
    for (size_t column = 0; column < table[row].size(); ++column) {
      // Row 3 and column 2 give 1.5 * (2 * 50 + 100) = 300 ms. The largest entry, 12 * 700 = 8400,
      // fits into 16 bits.
      table[row][column] = lumo::SaturateCast<uint16_t>(kRtxDelayMultipliers[row] *
                                                        (2 * kRttColumnsMs[column] + kRtxWaitMs));
    }
  }
  return table;
}();

uint16_t LookupRtxDelay(float loss, uint32_t rttMs) {
  const uint32_t lossPermille = ToPermille(loss);
  if (lossPermille == 0) return 0;
  return kRtxDelayTable[IndexOf(kLossRowsPermille, lossPermille)][IndexOf(kRttColumnsMs, rttMs)];
}

uint16_t LookupRtxRedundancy(float loss) {
  const uint32_t lossPermille = ToPermille(loss);
  if (lossPermille == 0) return 0;
  return kRtxRedundancyPercent[IndexOf(kLossRowsPermille, lossPermille)];
}

int32_t GetRetransmissionRounds(float loss, float targetLoss) {
  if (loss > kMaxRepairableLoss) return kEndlessRounds;
  if (targetLoss >= loss || loss <= 0) return 0;
  // The chance of losing n copies is loss to the power n. For a loss of 0.1 and a target of 0.005
  // that takes about 2.3 copies; without the packet itself 1.3 remain, rounded up to 2 rounds.
  const float copies = std::log(std::max(kMinTargetLoss, targetLoss)) / std::log(loss);
  return lumo::SaturateCast<int32_t>(std::ceil(copies - 1));
}

float EstimateRtxOverhead(float loss, float targetLoss, float delayBudgetSec, float roundTimeSec) {
  loss = lumo::ClampRatio(loss);
  const int32_t rounds = GetRetransmissionRounds(loss, targetLoss);
  if (rounds == 0) return 0;

  const uint64_t needed = rounds == kEndlessRounds ? UINT32_MAX : static_cast<uint32_t>(rounds);
  const uint32_t fitting = RoundsWithin(delayBudgetSec, roundTimeSec);
  if (needed <= fitting) return RetransmittedShare(ExpectedTransmissions(loss, needed + 1));

  const double stillLost = std::pow(double{loss}, fitting);
  // The last fitting round carries its own copy and those of the rounds that do not fit. With a
  // loss of 0.1, 2 rounds needed and 1 fitting, a packet is sent 1 + 0.1 * 2 = 1.2 times. If none
  // fits, all copies go out at once.
  const auto lastBatch = static_cast<double>(needed - fitting + 1);
  return RetransmittedShare(ExpectedTransmissions(double{loss}, fitting) + stillLost * lastBatch);
}

float EstimateRecoveryDelay(float nackIntervalSec, float rttSec, uint32_t packetRate,
                            uint32_t extraPacketRate) {
  constexpr float kSecondMs = lumo::kMsPerSecond;
  const auto mediaRate = static_cast<float>(std::max(packetRate, kMinPacketRate));
  const float untilLossShowsMs = kSecondMs / mediaRate;
  // A loss falls on average halfway between two NACKs, hence half the interval.
  const float untilNackMs = kSecondMs / 2 * nackIntervalSec;
  const float untilResentMs = kSecondMs / 2 / (static_cast<float>(extraPacketRate) + mediaRate);
  return (untilLossShowsMs + kSecondMs * rttSec + untilNackMs + untilResentMs) / kSecondMs;
}

float QuantizeUp(float quantumSec, float valueSec) {
  const float stepSec = std::max(kMinQuantumSec, quantumSec);
  // With a quantum of 0.02, 0.05 s is 2.5 steps and becomes 0.06 s.
  return std::ceil(valueSec / stepSec) * stepSec;
}

float EstimateRtxResidualLoss(float delayBudgetSec, float roundTimeSec, float recoveryDelaySec,
                              float loss) {
  if (recoveryDelaySec > delayBudgetSec) return loss;
  constexpr double kPacketAndFirstRetransmission = 2;
  // Time left after the first recovery buys whole rounds only: 0.16 s at 0.05 s each gives 3, so
  // five copies in all must be lost.
  const uint32_t furtherRounds = RoundsWithin(delayBudgetSec - recoveryDelaySec, roundTimeSec);
  return static_cast<float>(std::pow(double{loss}, kPacketAndFirstRetransmission + furtherRounds));
}

float PerTransmissionTarget(float targetLoss, uint32_t rounds) {
  // Independent losses multiply, so the target is spread as a root: 0.0001 with one retransmission
  // allows 0.01 for each of the two.
  return std::pow(targetLoss, 1 / (static_cast<float>(rounds) + 1));
}

}  // namespace kovi
