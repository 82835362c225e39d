#pragma once

#include <ostream>

#include "simulated_call/scenario.h"
#include "simulated_call/timeline.h"

namespace sim {

/// A table that fits a screen, and a last line that sums up the call.
void PrintTimeline(std::ostream& out, const Scenario& scenario, const CTimeline& timeline);

/// The same columns, with a row for each second.
void WriteCsv(std::ostream& out, const Scenario& scenario, const CTimeline& timeline);

}  // namespace sim
