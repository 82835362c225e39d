#include "kovi/resilience/fec_formulas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include <kovi/fec_config.h>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "kovi/resilience/ratios.h"

namespace kovi {
namespace {

/// For each FecProtectLevel, the chance of an unrepairable block that must be undercut.
constexpr std::array kBlockFailureTargets = {0.01, 0.03, 0.10, 0.20};
static_assert(kBlockFailureTargets.size() == RepairCountTable{}.size());

/// Keeps rounding from letting a chance that equals its target pass for one below it.
constexpr double kTieMargin = 1e-9;

/// A residual loss this close above its target has reached it.
constexpr float kTargetTolerance = 1.001f;

constexpr uint32_t kMaxSolvedBlockSize = 255;
constexpr int kMaxSolverRounds = 20;

/// The chance that a block loses more packets than it can repair, as it grows packet by packet.
class GrowingBlock {
 public:
  explicit constexpr GrowingBlock(double loss) : m_loss(loss) {}

  constexpr uint8_t RepairCount() const { return m_repairCount; }
  constexpr double FailureChance() const { return m_failureChance; }

  constexpr void AddSourcePacket() {
    ++m_sourceCount;
    m_failureChance += m_chanceAtLimit * m_loss;
    m_chanceAtLimit *= (1 - m_loss) * (m_sourceCount + m_repairCount) / m_sourceCount;
  }

  constexpr void AddRepairPacket() {
    ++m_repairCount;
    m_failureChance -= m_chanceAtLimit * m_loss * m_sourceCount / m_repairCount;
    m_chanceAtLimit *= m_loss * (m_sourceCount + m_repairCount) / m_repairCount;
  }

 private:
  double m_loss;
  uint8_t m_sourceCount = 0;
  uint8_t m_repairCount = 0;
  double m_failureChance = 0;
  double m_chanceAtLimit = 1;  ///< Of losing exactly as many packets as can be repaired.
};

using RepairCounts = std::array<uint8_t, kMaxFecBlockK>;

constexpr RepairCounts FewestRepairPackets(double loss, double failureTarget) {
  RepairCounts counts{};
  GrowingBlock block(loss);
  for (uint8_t& count : counts) {
    block.AddSourcePacket();
    while (block.FailureChance() >= failureTarget * (1 - kTieMargin)) block.AddRepairPacket();
    count = block.RepairCount();
  }
  return counts;
}

/// The loss that a block of fixed size leaves, as one after another of its packets becomes a repair
/// packet. It starts with one. The loss must lie strictly between 0 and 1.
class RepairWalk {
 public:
  RepairWalk(uint32_t blockSize, float loss)
      : m_blockSize(blockSize),
        m_odds(loss / (1.0 - loss)),
        m_logGain(std::log(m_odds) + std::log(1 - loss) * static_cast<float>(blockSize)),
        m_gain(std::exp(m_logGain)),
        m_residualLoss(loss - m_gain) {}

  uint32_t RepairCount() const { return m_repairCount; }
  double ResidualLoss() const { return m_residualLoss; }

  /// The loss that the last repair packet took away.
  double Gain() const { return m_gain; }

  void AddRepairPacket() {
    const double step = m_odds * (m_blockSize - m_repairCount) / m_repairCount;
    if (m_logGain < kLogOfSmallestGain) {
      m_logGain += std::log(step);
      m_gain = std::exp(m_logGain);
    } else {
      m_gain *= step;
    }
    m_residualLoss -= m_gain;
    ++m_repairCount;
  }

 private:
  /// Under heavy loss the first gains are too small for a double, and are carried as logarithms.
  static constexpr double kLogOfSmallestGain = -700;

  uint32_t m_blockSize;
  uint32_t m_repairCount = 1;
  double m_odds;
  double m_logGain;
  double m_gain;
  double m_residualLoss;
};

/// Closes in on the block with a given number of source packets from both sides.
class Bracket {
 public:
  explicit Bracket(float sourceCount) : m_wantedSourceCount(sourceCount) {}

  void Offer(float repairCount, float sourceCount) {
    if (sourceCount <= m_wantedSourceCount) {
      if (sourceCount > m_low.sourceCount) m_low = {repairCount, sourceCount};
    } else if (m_high.sourceCount < 0 || sourceCount < m_high.sourceCount) {
      m_high = {repairCount, sourceCount};
    }
  }

  bool HasLowSide() const { return m_low.sourceCount >= 0; }
  bool IsClosed() const { return m_low.repairCount > 0 && m_high.repairCount > 0; }

  float Interpolate() const {
    const float slope =
        (m_high.repairCount - m_low.repairCount) / (m_high.sourceCount - m_low.sourceCount);
    return m_low.repairCount + slope * (m_wantedSourceCount - m_low.sourceCount);
  }

 private:
  struct Block {
    float repairCount = -1;
    float sourceCount = -1;
  };

  float m_wantedSourceCount;
  Block m_low;
  Block m_high;
};

/// How many copies of a packet must be sent for all to be lost no more often than the target.
float CopiesForTarget(float loss, float targetLoss) {
  return std::log(targetLoss) / std::log(loss);
}

float SolveForOnePacket(float loss, float targetLoss) {
  const float copies = std::floor(CopiesForTarget(loss, targetLoss));
  const float lossAbove = std::pow(loss, copies);
  const float lossBelow = std::pow(loss, copies + 1);
  return copies - (targetLoss - lossBelow) / (lossAbove - lossBelow);
}

float SolveForSeveralPackets(float sourceCount, float loss, float targetLoss) {
  const auto sentPerArrival = static_cast<float>(1 / (1.0 - loss));
  float blockSize =
      std::ceil(CopiesForTarget(loss, targetLoss) + (sourceCount - 1) * sentPerArrival);
  Bracket bracket(sourceCount);
  for (int round = 0; round < kMaxSolverRounds && !bracket.IsClosed(); ++round) {
    const auto packets = lumo::SaturateCast<uint32_t>(blockSize);
    if (packets > kMaxSolvedBlockSize) return kNoSolution;
    const float repairCount = EstimateFractionalRepairCount(packets, loss, targetLoss);
    const float carried = blockSize - repairCount;
    bracket.Offer(repairCount, carried);
    blockSize += (sourceCount - carried) * sentPerArrival;
    blockSize = bracket.HasLowSide() ? std::ceil(blockSize) : std::floor(blockSize);
  }
  return bracket.Interpolate();
}

}  // namespace

/// A bucket is protected as if the loss were at its limit.
constexpr RepairCountTable kRepairCountTable = [] {
  RepairCountTable table{};
  for (size_t level = 0; level < table.size(); ++level) {
    for (size_t bucket = 0; bucket < table[level].size(); ++bucket) {
      const double loss = static_cast<double>(kRepairLossBucketsPermille[bucket]) / kPermille;
      table[level][bucket] = FewestRepairPackets(loss, kBlockFailureTargets[level]);
    }
  }
  return table;
}();

uint32_t GetRepairCount(float loss, uint32_t sourceCount, FecProtectLevel level) {
  const uint32_t lossPermille = ToPermille(loss);
  if (lossPermille == 0 || sourceCount == 0) return 0;

  const uint32_t k = std::min(sourceCount, kMaxFecBlockK);
  const auto& limits = kRepairLossBucketsPermille;
  const auto bucket =
      std::upper_bound(limits.begin(), std::prev(limits.end()), lossPermille) - limits.begin();
  const auto levelIndex = static_cast<size_t>(level);
  const uint32_t repairCount =
      levelIndex < kRepairCountTable.size() ? kRepairCountTable[levelIndex][bucket][k - 1] : 0;
  LUMO_TRACE_BARE(Detail, "GetRepairCount fecState=" << bucket << ", protectLevel=" << level
                                                     << ", loss=" << loss << ", src=" << k
                                                     << ", fecPacketNum=" << repairCount);
  return repairCount;
}

float ComputeFecResidualLoss(float loss, uint32_t blockSize, uint32_t repairCount) {
  repairCount = std::min(repairCount, blockSize);
  if (repairCount == 0 || loss == 0 || !IsPartialLoss(loss)) return lumo::ClampRatio(loss);

  RepairWalk walk(blockSize, loss);
  while (walk.RepairCount() < repairCount) walk.AddRepairPacket();
  return static_cast<float>(lumo::ClampRatio(walk.ResidualLoss()));
}

float EstimateFractionalRepairCount(uint32_t blockSize, float loss, float targetLoss) {
  if (blockSize < kMinFecBlockSize || !IsPartialLoss(loss) || !IsPartialLoss(targetLoss)) {
    return kNoSolution;
  }
  if (targetLoss >= loss) return 0;

  RepairWalk walk(blockSize, loss);
  while (walk.ResidualLoss() > targetLoss * kTargetTolerance) {
    walk.AddRepairPacket();
    if (walk.RepairCount() == blockSize) return kNoSolution;
  }
  // What the tolerance lets pass may be vast beside a tiny gain; it is worth one packet at most.
  const double shortfall = std::min((walk.ResidualLoss() - targetLoss) / walk.Gain(), 1.0);
  return static_cast<float>(walk.RepairCount() + shortfall);
}

float SolveRepairCountForTarget(uint32_t sourceCount, float loss, float targetLoss) {
  if (sourceCount == 0 || !IsPartialLoss(loss) || !IsPartialLoss(targetLoss)) return kNoSolution;
  if (targetLoss >= loss) return 0;

  const float repairCount =
      sourceCount == 1 ? SolveForOnePacket(loss, targetLoss)
                       : SolveForSeveralPackets(static_cast<float>(sourceCount), loss, targetLoss);
  return std::isfinite(repairCount) && repairCount >= 0 ? repairCount : kNoSolution;
}

}  // namespace kovi
