/*
 * Checks the calculations that choose between FEC and retransmission and set their strength. The
 * table tests combine sums over whole tables with single entries at the edges, so a changed entry
 * or a shifted bucket limit shows up. The formula tests compare results with values worked out by
 * hand or from the binomial distribution, and also feed in values outside the valid range. The
 * ProtectionDecider tests first pass in statistics with Update, where the case needs them, and
 * then ask for a mode at a given time.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "kovi/resilience/fec_formulas.h"
#include "kovi/resilience/protection_decider.h"
#include "kovi/resilience/rtx_formulas.h"
#include "support/trace_capture.h"

namespace kovi {
namespace {

TEST(RepairTable, AgreesWithExactArithmetic) {
  // One loss from each bucket but the first, which cannot be reached: its entries are taken off.
  const float losses[] = {0.002f, 0.004f, 0.007f, 0.015f, 0.03f, 0.06f, 0.1f, 0.15f,
                          0.2f,   0.23f,  0.28f,  0.33f,  0.38f, 0.43f, 0.9f};
  // The first bucket needs more than 10 source packets for a repair packet at level 0 and more
  // than 30 at level 1. Up to 64 that makes 54 and 34 entries of 1, which are the amounts taken
  // off.
  const uint32_t sumsByLevel[] = {17346 - 54, 15561 - 34, 13347, 11817};
  for (uint32_t level = 0; level < 4; ++level) {
    uint32_t sum = 0;
    for (const float loss : losses) {
      for (uint32_t k = 1; k <= 64; ++k) sum += GetRepairCount(loss, k, FecProtectLevel{level});
    }
    EXPECT_EQ(sum, sumsByLevel[level]) << "level " << level;
  }
}

TEST(RepairTable, HoldsTheSumsAndCheckValuesOfItsRule) {
  const uint32_t sumsByLevel[] = {17346, 15561, 13347, 11817};
  for (uint32_t level = 0; level < 4; ++level) {
    uint32_t sum = 0;
    for (const auto& bucket : kRepairCountTable[level]) {
      for (const uint8_t repairCount : bucket) sum += repairCount;
    }
    EXPECT_EQ(sum, sumsByLevel[level]) << "level " << level;
  }

  // By level, bucket and source count: where a count changes or ends.
  const struct {
    uint32_t level, bucket, k, repairCount;
  } cases[] = {
      {0, 0, 1, 0},  {0, 0, 10, 0},  {0, 0, 11, 1},  {0, 0, 64, 1},   {0, 3, 1, 1},  {0, 15, 1, 6},
      {0, 15, 2, 9}, {0, 15, 3, 11}, {0, 15, 4, 13}, {0, 15, 64, 92}, {1, 0, 30, 0}, {1, 0, 31, 1},
      {3, 15, 1, 2}, {3, 15, 2, 3},  {3, 15, 3, 5},  {3, 15, 64, 73},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kRepairCountTable[c.level][c.bucket][c.k - 1], c.repairCount)
        << c.level << " " << c.bucket << " " << c.k;
  }
  for (const auto& [level, bucket] : {std::pair{2, 0}, {3, 0}, {3, 1}}) {
    for (const uint8_t repairCount : kRepairCountTable[level][bucket]) {
      EXPECT_EQ(repairCount, 0) << level << " " << bucket;
    }
  }
}

TEST(RepairTable, LooksUpItsEdges) {
  const struct {
    float loss;
    uint32_t k, level, repairCount;
  } cases[] = {
      {0.0009f, 64, 0, 0}, {0.001f, 4, 0, 1},  {0.007f, 1, 0, 1},   {1, 1, 0, 6},
      {1, 4, 0, 13},       {0.5f, 100, 0, 92}, {0.5f, 64, 3, 73},   {0.5f, 0, 0, 0},
      {0.5f, 8, 4, 0},     {NAN, 8, 0, 0},     {0.0499f, 25, 0, 5}, {0.05f, 25, 0, 6},
  };
  // A loss below 0.001 gives 0 without a look at the first bucket, which holds 1 for 64 packets.
  // More than 64 source packets count as 64, and no source packets, an unknown level or NAN give
  // 0.
  for (const auto& c : cases) {
    EXPECT_EQ(GetRepairCount(c.loss, c.k, FecProtectLevel{c.level}), c.repairCount)
        << c.loss << " " << c.k;
  }

  const lumo::test::TraceCapture trace;
  GetRepairCount(0.5f, 0, FecProtectLevel::Low);
  GetRepairCount(0.5f, 100, FecProtectLevel::Low);
  // The call without source packets leaves no trace. The other reports the count of 64 it used,
  // not the 100 it was given.
  ASSERT_EQ(trace.Lines().size(), 1U);
  EXPECT_EQ(trace.Lines()[0].text,
            "GetRepairCount fecState=15, protectLevel=3, loss=0.5, src=64, fecPacketNum=73");
}

TEST(RtxTables, LookUpTheirEdges) {
  const struct {
    float loss;
    uint32_t rttMs;
    uint16_t delayMs, percent;
  } cases[] = {
      {0.0009f, 50, 0, 0},  {0.0209f, 10, 120, 2}, {0.021f, 11, 150, 4},    {0.061f, 100, 450, 8},
      {0.6f, 10, 660, 147}, {0.72f, 0, 1020, 251}, {0.78f, 300, 7700, 345}, {1, 301, 8400, 389},
  };
  // A round trip of 10 ms still belongs to the first column and 11 ms to the second. One of 301 ms
  // takes the last column.
  for (const auto& c : cases) {
    EXPECT_EQ(LookupRtxDelay(c.loss, c.rttMs), c.delayMs) << c.loss;
    EXPECT_EQ(LookupRtxRedundancy(c.loss), c.percent) << c.loss;
  }
}

TEST(RtxTables, ScaleTheDelaysOfEachLossRowFromTheFirst) {
  const uint16_t firstRow[] = {120, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700};
  EXPECT_TRUE(std::ranges::equal(kRtxDelayTable[0], firstRow));

  // The last row of each multiplier, with its delays at the shortest and the longest round trip.
  const struct {
    size_t lastRow;
    uint16_t shortestMs, longestMs;
  } groups[] = {
      {2, 120, 700},    {7, 180, 1050},   {12, 240, 1400},  {16, 300, 1750},  {19, 360, 2100},
      {22, 420, 2450},  {24, 480, 2800},  {26, 540, 3150},  {28, 600, 3500},  {29, 660, 3850},
      {31, 720, 4200},  {32, 780, 4550},  {33, 840, 4900},  {34, 900, 5250},  {35, 1020, 5950},
      {36, 1080, 6300}, {37, 1200, 7000}, {38, 1320, 7700}, {39, 1440, 8400},
  };
  size_t row = 0;
  // row runs on from group to group, so no row is skipped, and the check after the loop shows that
  // the groups cover the whole table. In the second group 1.5 * 120 = 180 and 1.5 * 700 = 1050.
  for (const auto& g : groups) {
    for (; row <= g.lastRow; ++row) {
      EXPECT_EQ(kRtxDelayTable[row].front(), g.shortestMs) << "row " << row;
      EXPECT_EQ(kRtxDelayTable[row].back(), g.longestMs) << "row " << row;
    }
  }
  EXPECT_EQ(row, kRtxDelayTable.size());
}

TEST(RtxFormulas, CountRoundsAndTheirCost) {
  const struct {
    float loss, target, budgetSec;
    int32_t rounds;
    double transmissions;
  } cases[] = {
      {0, 0.005f, 0.075f, 0, 1},
      {0.1f, 0.1f, 0.075f, 0, 1},
      {0.1f, 0.005f, 0.075f, 2, 1.11},
      {0.5f, 0.01f, 0.05f, 6, 1.5 + 0.25 * 5},  // Two rounds fit, and the last carries five.
      {0.5f, 0, 0, 19, 20},
      {0.96f, 0.01f, 0, kEndlessRounds, 1e9},
      {1, 0.01f, 0.075f, kEndlessRounds, 1e9},
  };
  // Rounds are added until the loss to the power of rounds + 1 is within the target: 0.1 needs two
  // for 0.005, as 0.01 is still too much and 0.001 is enough. They cost 1 + 0.1 + 0.01 = 1.11
  // transmissions, an overhead of 1 - 1 / 1.11.
  for (const auto& c : cases) {
    EXPECT_EQ(GetRetransmissionRounds(c.loss, c.target), c.rounds) << c.loss;
    EXPECT_NEAR(EstimateRtxOverhead(c.loss, c.target, c.budgetSec, 0.02f), 1 - 1 / c.transmissions,
                1e-6)
        << c.loss;
  }
}

TEST(RtxFormulas, WorkOutDelaysAndResidualLoss) {
  EXPECT_FLOAT_EQ(EstimateRecoveryDelay(0.06f, 0.1f, 100, 150), 0.01f + 0.1f + 0.03f + 0.002f);
  EXPECT_FLOAT_EQ(EstimateRecoveryDelay(0, 0, 0, 0), 1.5f / 30);
  // A value of five whole steps moves on to the sixth.
  EXPECT_FLOAT_EQ(QuantizeUp(0.01f, 0.05f), 0.06f);
  EXPECT_FLOAT_EQ(QuantizeUp(0.06f, 0.13f), 0.18f);
  // The first retransmission takes 0.11 and each further one 0.06. A budget of 0.1 fits none and
  // leaves the loss as it is; 0.2 fits two, at 0.11 and 0.17, and leaves 0.5 to the third power.
  // An interval of 0 still gives a finite number of tries.
  EXPECT_FLOAT_EQ(EstimateRtxResidualLoss(0.1f, 0.06f, 0.11f, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(EstimateRtxResidualLoss(0.2f, 0.06f, 0.11f, 0.5f), 0.125f);
  EXPECT_FLOAT_EQ(EstimateRtxResidualLoss(0.135f, 0, 0.11f, 0.5f), 0.0625f);
  // One retransmission makes two transmissions, and 0.01 * 0.01 = 0.0001.
  EXPECT_FLOAT_EQ(PerTransmissionTarget(0.0001f, 1), 0.01f);
}

// The expected values come from summing the binomial distribution directly.
TEST(FecFormulas, AgreeWithTheBinomialDistribution) {
  EXPECT_EQ(ComputeFecResidualLoss(0.1f, 10, 0), 0.1f);
  // Two repair packets in a block of 10 make good up to two losses; beyond that all losses remain.
  // Of the one loss expected per block, blocks with one or two losses account for 0.775, and the
  // other 0.225 over 10 packets is the result.
  EXPECT_NEAR(ComputeFecResidualLoss(0.1f, 10, 2), 0.0225159, 1e-6);
  EXPECT_NEAR(ComputeFecResidualLoss(0.3f, 50, 25), 0.0004954, 1e-6);
  EXPECT_NEAR(EstimateFractionalRepairCount(10, 0.1f, 0.001f), 3.9626, 0.001);
  EXPECT_NEAR(EstimateFractionalRepairCount(50, 0.2f, 0.00005f), 20.954, 0.01);
  EXPECT_NEAR(EstimateFractionalRepairCount(255, 0.96f, 0.5f), 244.328, 0.01);
  // One source packet with one repair packet leaves a loss of 0.25, and with two it leaves 0.125.
  // The target lies halfway between, so the count does too.
  EXPECT_NEAR(SolveRepairCountForTarget(1, 0.5f, 0.1875f), 1.5, 1e-5);
  EXPECT_NEAR(SolveRepairCountForTarget(2, 0.1f, 0.0001f), 3.918, 0.05);
  EXPECT_NEAR(SolveRepairCountForTarget(25, 0.2f, 0.001f), 15.394, 0.05);
}

TEST(FecFormulas, AnswerSoundlyOutsideTheirDomain) {
  EXPECT_EQ(EstimateFractionalRepairCount(1, 0.1f, 0.01f), kNoSolution);
  // Even two repair packets in a block of 3 leave 0.125, which is above the target, and a block
  // needs at least one source packet.
  EXPECT_EQ(EstimateFractionalRepairCount(3, 0.5f, 0.1f), kNoSolution);
  EXPECT_EQ(EstimateFractionalRepairCount(10, 0.1f, 0.1f), 0);
  EXPECT_EQ(SolveRepairCountForTarget(0, 0.1f, 0.01f), kNoSolution);
  EXPECT_EQ(SolveRepairCountForTarget(64, 0.8f, 0.01f), kNoSolution);
  EXPECT_EQ(ComputeFecResidualLoss(1, 10, 5), 1);

  // A loss within the tolerance of its target, where the first repair packet gains next to nothing.
  EXPECT_EQ(EstimateFractionalRepairCount(50, 0.5f, 0.4999f), 2);

  const float values[] = {-1, 0, 1e-30f, 0.3f, 0.9999999f, 1, INFINITY, NAN};
  for (const float loss : values) {
    for (const float target : values) {
      for (const uint32_t size : {0U, 1U, 2U, 50U}) {
        // The results must be finite for each mix of invalid, extreme and ordinary values, so that
        // callers can go on calculating with them.
        EXPECT_TRUE(std::isfinite(ComputeFecResidualLoss(loss, size, 3)));
        EXPECT_TRUE(std::isfinite(EstimateFractionalRepairCount(size, loss, target)));
        EXPECT_TRUE(std::isfinite(SolveRepairCountForTarget(size, loss, target)));
      }
      EXPECT_TRUE(std::isfinite(EstimateRtxOverhead(loss, target, target, loss)));
    }
  }
}

TEST(ProtectionDecider, ChoosesFecOnlyWhereRetransmissionFallsShort) {
  const struct {
    uint32_t rttMs, blockSize;
    float loss, budgetSec, maxRatio;
    ResilienceMode mode;
  } cases[] = {
      {300, 20, 0.1f, 0.075f, 1, ResilienceMode::Fec},
      {20, 20, 0.1f, 0.5f, 1, ResilienceMode::Rtx},         // Enough rounds fit.
      {20, 20, 0.1f, 0.1f, 0.1f, ResilienceMode::Rtx},      // FEC may not spend enough.
      {300, 1, 0.1f, 0.075f, 1, ResilienceMode::Rtx},       // No block fits.
      {300, 20, 0.00001f, 0.075f, 1, ResilienceMode::Rtx},  // The target is met as it is.
  };
  for (const auto& c : cases) {
    ProtectionDecider decider;
    // Repeating the same statistics brings the decider to a steady state, so that the mode depends
    // on the case and not on its starting values.
    for (int i = 0; i < 50; ++i) decider.Update({.rttInMs = c.rttMs, .lossRatio = c.loss});
    const ProtectionInput input = {c.loss,     c.budgetSec, c.blockSize, 0.0001f,
                                   c.maxRatio, 0.02f,       200};
    EXPECT_EQ(decider.DecideProtection(input, 0), c.mode) << &c - cases;
  }
}

TEST(ProtectionDecider, FitsASteadyRoundTripIntoANackIntervalOfTheSameLength) {
  ProtectionDecider decider;
  for (int i = 0; i < 200; ++i) decider.Update({.rttInMs = 100, .lossRatio = 0.1f});

  // The first retransmission takes 158 ms. With rounds of 100 ms three more fit and reach the
  // target; with rounds of 200 ms only one would.
  const ProtectionInput input = {0.1f, 0.5f, 20, 0.0001f, 1, 0.1f, 200};
  // Four retransmissions leave 0.1 to the fifth power, well below the target of 0.0001. The two
  // that would fit with rounds of 200 ms leave 0.001, which misses it.
  EXPECT_EQ(decider.DecideProtection(input, 0), ResilienceMode::Rtx);
}

TEST(ProtectionDecider, HoldsAModeFromItsLastConfirmation) {
  ProtectionDecider decider;
  const ProtectionInput input = {0.1f, 0.075f, 20, 0.0001f, 1, 0.06f, 200, 0, 2000};
  EXPECT_EQ(decider.DecideProtection(input, 0), ResilienceMode::Rtx);
  EXPECT_EQ(decider.DecideProtection(input, 1000), ResilienceMode::Rtx);
  for (int i = 0; i < 50; ++i) decider.Update({.rttInMs = 300, .lossRatio = 0.1f});
  // The hold of 2000 ms counts from the decision at 1000, which confirmed Rtx, and not from the
  // first one at 0. The longer round trip therefore takes effect at 3000 and not a millisecond
  // earlier.
  EXPECT_EQ(decider.DecideProtection(input, 2999), ResilienceMode::Rtx);
  EXPECT_EQ(decider.DecideProtection(input, 3000), ResilienceMode::Fec);
}

}  // namespace
}  // namespace kovi
