/*
 * Turns the arguments into a Scenario: CLI11 checks the names and the delay, while the link steps
 * and the loss are checked by hand after parsing. The link's default steps are written out as text
 * first, so the help shows them in the form that the option takes, and a missing --link goes
 * through the same parser as a typed one.
 */
#include "simulated_call/command_line.h"

#include <charconv>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace sim {
namespace {

constexpr uint32_t kMaxKbps = 1'000'000;
constexpr uint32_t kMaxStepSeconds = 86'400;
constexpr uint32_t kMaxDelayMs = 10'000;

const std::map<std::string, RoadKind> kRoads = {{"legacy", RoadKind::Legacy},
                                                {"freshapi", RoadKind::FreshApi},
                                                {"estimator", RoadKind::Estimator}};

const std::vector<std::string> kPolicies = {"shift-downgrade", "defer-downgrade", "loss-based",
                                            "basic-hybrid"};

/// Nothing for anything but digits, and for a number outside 1 to `max`.
std::optional<uint32_t> ParseCount(std::string_view text, uint32_t max) {
  uint32_t count = 0;
  const char* end = text.data() + text.size();
  // The pointer stops short of the end at a sign, a space or a letter. Empty text and a number too
  // big for 32 bits do reach the end, but leave count at 0, which the next check refuses.
  if (std::from_chars(text.data(), end, count).ptr != end) return std::nullopt;
  if (count < 1 || count > max) return std::nullopt;
  return count;
}

LinkStep ParseStep(std::string_view text) {
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    const auto kbps = ParseCount(text.substr(0, colon), kMaxKbps);
    const auto seconds = ParseCount(text.substr(colon + 1), kMaxStepSeconds);
    if (kbps && seconds) return {*kbps, *seconds};
  }
  throw std::runtime_error("--link: \"" + std::string(text) + "\" is not KBPS:SECONDS, with 1 to " +
                           std::to_string(kMaxKbps) + " kbit/s for 1 to " +
                           std::to_string(kMaxStepSeconds) + " s");
}

std::vector<LinkStep> ParseSteps(std::string_view text) {
  std::vector<LinkStep> steps;
  // At the last step comma is npos, so comma + 1 wraps to 0 and nothing is removed before the loop
  // ends. An empty step, as after a trailing comma, makes ParseStep throw.
  for (size_t comma = 0; comma != std::string_view::npos; text.remove_prefix(comma + 1)) {
    comma = text.find(',');
    steps.push_back(ParseStep(text.substr(0, comma)));
  }
  return steps;
}

std::string StepsText(const std::vector<LinkStep>& steps) {
  std::string text;
  for (const LinkStep& step : steps) {
    if (!text.empty()) text += ',';
    text += std::to_string(step.kbps) + ':' + std::to_string(step.seconds);
  }
  return text;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  LinkSpec& link = line.scenario.link;
  std::string road = "legacy";
  std::string steps = StepsText(link.steps);

  CLI::App app(
      "Runs a call with audio and video over a simulated link, at the rates that lumo sets.",
      "simulated_call");
  // This holds only for options added after it, and captures the value that each variable has when
  // its option is added, so the defaults must be in place by then.
  app.option_defaults()->always_capture_default();
  app.add_option("--road", road, "Who decides the rates")
      ->type_name("NAME")
      ->check(CLI::IsMember(kRoads));
  app.add_option("--policy", line.scenario.policy,
                 "What counts as congestion; freshapi gives no shares under basic-hybrid")
      ->type_name("NAME")
      ->check(CLI::IsMember(kPolicies));
  app.add_option("--link", steps, "The capacity, step by step; the call lasts as long as these")
      ->type_name("KBPS:SECONDS,...");
  app.add_option("--loss", link.loss, "Random loss, from 0 to 1")->type_name("RATIO");
  app.add_option("--delay", link.delayMs, "The delay one way")
      ->type_name("MS")
      ->check(CLI::Range(0U, kMaxDelayMs).description(""));
  app.add_option("--seed", link.seed, "Of the random loss")->type_name("N");
  app.add_option("--csv", line.csvPath, "Also write a row for each second to this file")
      ->type_name("FILE");

  try {
    // Other parse errors of CLI11 derive from std::runtime_error, so they go on to the caller as
    // they are.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return std::nullopt;
  }

  // A NaN fails both comparisons, and so is refused too.
  const bool isLossARatio = link.loss >= 0 && link.loss <= 1;
  if (!isLossARatio) throw std::runtime_error("--loss: must be a ratio from 0 to 1");
  // IsMember lets through only keys of this map, and the default is one of them, so at() finds it.
  line.scenario.road = kRoads.at(road);
  link.steps = ParseSteps(steps);
  return line;
}

}  // namespace sim
