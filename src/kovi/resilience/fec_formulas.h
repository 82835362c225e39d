#pragma once

// How many repair packets a block needs, and what loss they leave. Packets are taken to be lost
// independently of each other. Every result is finite, whatever the arguments.

#include <cstdint>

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
