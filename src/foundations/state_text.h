#pragma once

#include <string>

#include <lumo/adjustment_policy.h>
#include <lumo/bandwidth_state.h>

namespace lumo {

/// The names of the state's bits, joined by "|".
std::string BandwidthStateToString(BandwidthState state);

/// The policy's name, or "unknown".
const char* AdjustmentPolicyToString(AdjustmentPolicy policy);

}  // namespace lumo
