#pragma once

// How many repair packets a block needs, and what loss they leave. Packets are taken to be lost
// independently of each other. Every result is finite, whatever the arguments.

#include <array>
#include <cstdint>

#include <kovi/fec_config.h>

/// How often a block may lose more packets than it can repair.
enum class FecProtectLevel : uint32_t {
  Highest = 0,  ///< Less than 1 block in 100.
  High = 1,     ///< Less than 3 in 100.
  Medium = 2,   ///< Less than 10 in 100.
  Low = 3,      ///< Less than 20 in 100.
};

namespace kovi {

/// One source packet and one repair packet.
inline constexpr uint32_t kMinFecBlockSize = 2;

/// What the solvers answer when no block that they may try reaches the target.
inline constexpr float kNoSolution = -1;

/// A loss bucket holds the losses below its limit, in per mille.
inline constexpr std::array<uint32_t, 16> kRepairLossBucketsPermille = {
    1, 3, 5, 10, 20, 50, 70, 120, 170, 220, 250, 300, 350, 400, 450, 500};

/// Repair packets by FecProtectLevel, loss bucket and source count less one: the fewest with which
/// a block, losing each packet as often as the bucket's limit says, fails less often than the
/// level allows.
using RepairCountTable =
    std::array<std::array<std::array<uint8_t, kMaxFecBlockK>, kRepairLossBucketsPermille.size()>,
               4>;
extern const RepairCountTable kRepairCountTable;

/// The repair packets for `sourceCount` packets, from a table. 0 below 0.1 % of loss, and for an
/// unknown level.
uint32_t GetRepairCount(float loss, uint32_t sourceCount, FecProtectLevel level);

/// The loss that remains when `repairCount` of a block's `blockSize` packets are repair packets.
float ComputeFecResidualLoss(float loss, uint32_t blockSize, uint32_t repairCount);

/// How many of a block's packets must be repair packets to leave `targetLoss`, or kNoSolution.
float EstimateFractionalRepairCount(uint32_t blockSize, float loss, float targetLoss);

/// How many repair packets must be added to `sourceCount` to leave `targetLoss`, or kNoSolution.
float SolveRepairCountForTarget(uint32_t sourceCount, float loss, float targetLoss);

}  // namespace kovi
