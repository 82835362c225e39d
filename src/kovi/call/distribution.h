#pragma once

// The ways in which a budget is handed out to sessions on top of what they have. Each answers how
// much of the budget it used. Amounts are in bits per second.

#include <cstdint>

#include "kovi/call/session_list.h"

namespace kovi {

/// What a session asks of an allocation, and what it has been given so far.
struct Claim {
  uint32_t amount;
  uint32_t maximum;
  int32_t priority;
  float weight;
};

using Claims = SessionList<Claim*>;

/// Gives every claim the same part of what it lacks to its maximum.
uint32_t DistributeByHeadroom(const Claims& claims, uint32_t budget);

/// Brings the amounts as near to the proportions of the weights as they can come without taking
/// anything back. Claims without any weight are served by their headroom.
uint32_t DistributeByWeight(Claims claims, uint32_t budget);

/// Serves each priority by weight from what the higher ones have left.
uint32_t DistributeByPriority(Claims claims, uint32_t budget);

/// Serves each priority by headroom from the whole budget, which is thus oversubscribed.
uint32_t DistributeToMaximum(Claims claims, uint32_t budget);

}  // namespace kovi
