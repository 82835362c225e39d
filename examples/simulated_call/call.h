#pragma once

#include "simulated_call/scenario.h"
#include "simulated_call/timeline.h"

namespace sim {

/// Runs a whole call, as fast as it can be computed. It sets the mock clock and lumo's options,
/// which belong to the process, so run one at a time. Throws std::runtime_error when lumo refuses
/// the scenario.
CTimeline RunCall(const Scenario& scenario);

}  // namespace sim
