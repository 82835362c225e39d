#include <benchmark/benchmark.h>

#include <lumo/init.h>
#include <zu/trace.h>

int main(int argc, char** argv) {
  // As in an engine that logs nothing: the hooks are installed, and every level is off.
  lumo::LUMOInit();
  zu::SetTraceMask(ZU_TRACE_NOTHING);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
