#pragma once

#include <optional>
#include <string>

#include "simulated_call/scenario.h"

namespace sim {

struct CommandLine {
  Scenario scenario;
  std::optional<std::string> csvPath;
};

/// Nothing when it has printed the help that was asked for. Throws std::runtime_error, with words
/// for the user, at a bad argument.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv);

}  // namespace sim
