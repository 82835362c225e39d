#pragma once

#include <cstdint>

namespace kovi {

/// Which kind of controller chose a session's FEC settings.
enum class FecConfigKind : uint32_t {
  None = 0,     ///< One that sends no FEC, or none has spoken yet.
  Static = 1,   ///< The block has a fixed number of repair packets.
  Dynamic = 2,  ///< The repair packets follow the loss.
  Hybrid = 4,   ///< FEC and retransmission are sized together.
};

/// How a dynamic controller chooses the repair packets of a block.
enum class DynamicFecMode : uint32_t {
  LossAndBurst = 0,  ///< By the loss rate, but enough for the longest recent burst.
  Loss = 1,          ///< By the loss rate alone.
  TypicalBurst = 2,  ///< Enough for three bursts in four.
  Optimised = 3,     ///< The smallest share that brings the loss down to a target.
};

/// How a hybrid controller splits a session's bandwidth. Any other value acts as LossExponential.
enum class ResilienceAllocatorType : uint32_t {
  LossExponential = 0,       ///< FEC first, then retransmission; media gets the rest.
  LossExponentialEven = 1,   ///< Media first; FEC and retransmission in proportion to it.
  TargetLossAdjustment = 3,  ///< The same, with the repair packets solved for a target loss.
};

/// What the FEC of a hybrid controller protects.
enum class AllocationMode : uint32_t {
  FecOverMedia = 0,
  FecOverMediaAndRtx = 1,
};

inline constexpr int32_t kNoFec = -1;
inline constexpr uint32_t kDefaultFecDelayBudgetMs = 70;

/// The most source packets that a block can have.
inline constexpr uint32_t kMaxFecBlockK = 64;

/// The settings for a session's FEC encoder. A block is K source packets and R repair packets.
struct FecConfig {
  int32_t targetR = kNoFec;     ///< Repair packets in a block.
  uint32_t totalBudgetBps = 0;  ///< Media and FEC together, in bits per second.
  uint32_t probeRateBps = 0;    ///< Pad with FEC up to this rate; 0 for no padding.
  uint32_t fecBudgetBps = 0;    ///< The share of FEC in the total.
  double fecToRtpRatio = 0;     ///< FEC rate over media rate.
  uint32_t delayBudgetMs = kDefaultFecDelayBudgetMs;  ///< The longest that a block may stay open.
  uint32_t max_K = kMaxFecBlockK;                     ///< The most source packets in a block.
  FecConfigKind kind = FecConfigKind::None;
  uint8_t optimised = 0;  ///< 1 while FEC is on in the optimised mode.
  DynamicFecMode dynamicFecMode = DynamicFecMode::LossAndBurst;
  float networkLoss = 0;  ///< Smoothed, 0 to 1; only when optimised.
  float targetLoss = 0;   ///< The loss that may remain after repair; only when optimised.

  bool operator==(const FecConfig&) const = default;
};

/// What the FEC encoder makes of its budget. It steers a dynamic controller's share; any other
/// value leaves the share alone.
enum class FecEncoderState : int32_t {
  Steady = 0,
  Starved = 1,  ///< It needs far more.
  Tight = 2,    ///< It needs a little more.
  Ample = 3,    ///< It can do with less.
};

/// What the engine's FEC encoder has been doing.
struct FecEncodeStats {
  uint32_t fecRate = 0;            ///< Bits per second.
  uint32_t max_K = kMaxFecBlockK;  ///< Source packets in its largest block.
  uint32_t avg_K = 8;              ///< Source packets in its mean block.
  FecEncoderState state = FecEncoderState::Steady;
};
static_assert(sizeof(FecEncodeStats) == 16);

/// When a link counts as one that keeps losing heavily, for which bandwidth events recommend deep
/// redundancy: more than `count` lossy reports within the window.
struct LossBurstConfig {
  uint8_t enabled = 0;
  float lossThreshold = 0.3f;  ///< A report with at least this loss ratio is lossy.
  float windowSec = 30.0f;
  uint32_t count = 5;
};
static_assert(sizeof(LossBurstConfig) == 16);

}  // namespace kovi
