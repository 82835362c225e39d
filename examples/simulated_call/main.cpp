// A small conferencing engine around lumo. call.cpp has the loop. All that a sender has to do with
// lumo is in road.cpp and the three roads, and all that a receiver has to do is in receiver.cpp.

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <zu/trace.h>

#include "simulated_call/call.h"
#include "simulated_call/command_line.h"
#include "simulated_call/printing.h"

namespace {

void Run(const sim::CommandLine& line) {
  const sim::CTimeline timeline = sim::RunCall(line.scenario);
  if (line.csvPath) {
    std::ofstream csv(*line.csvPath);
    sim::WriteCsv(csv, line.scenario, timeline);
    if (!csv.flush()) throw std::runtime_error("--csv: cannot write \"" + *line.csvPath + '"');
  }
  sim::PrintTimeline(std::cout, line.scenario, timeline);
}

}  // namespace

int main(int argc, char** argv) {
  // lumo's trace goes to stderr. With ZU_TRACE_INFO here, it gives the reason for each decision.
  zu::SetTraceMask(ZU_TRACE_NOTHING);
  try {
    if (const auto line = sim::ParseCommandLine(argc, argv)) Run(*line);
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    std::cerr << "simulated_call: " << error.what() << "\nTry --help.\n";
    return EXIT_FAILURE;
  }
}
