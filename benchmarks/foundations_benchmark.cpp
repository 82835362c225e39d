/*
 * Times small building blocks that run very often: a trace line, a rate meter and running
 * statistics. Each benchmark feeds one object with changing input.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "foundations/log_prefix.h"
#include "foundations/rate_meter.h"
#include "foundations/running_stats.h"
#include "foundations/trace.h"
#include "support/heap_use.h"

namespace lumo {
namespace {

struct Speaker : kovi::CLogPrefix {
  void Speak(int64_t value) const {
    // A string of 99 characters is too long to be stored inline, so building the message would
    // show up in the allocations.
    LUMO_TRACE(Detail, "Speaker::Speak, value = " << value << ", text = " << std::string(99, 'x'));
  }
};

void SilentTraceLine(benchmark::State& state) {
  const Speaker speaker;
  int64_t value = 0;
  const bench::HeapUse heap;
  for (auto _ : state) speaker.Speak(++value);
  heap.ReportAllocations(state);
}
BENCHMARK(SilentTraceLine);

void RateMeterMeasureAndRead(benchmark::State& state) {
  kovi::CRateMeter meter(1.0f);
  uint32_t nowMs = 0;
  for (auto _ : state) {
    meter.measure(1200, ++nowMs);
    benchmark::DoNotOptimize(meter.getRate(nowMs));
  }
}
BENCHMARK(RateMeterMeasureAndRead);

void RunningStatsPush(benchmark::State& state) {
  CRunningStats stats;
  uint32_t sample = 0;
  // 7919 and 10000 share no factor, so the samples 7919, 5838, 3757 and so on pass through all
  // 10,000 values before they repeat.
  for (auto _ : state) stats.Push(sample = (sample + 7919) % 10000);
  benchmark::DoNotOptimize(stats.Median());
}
BENCHMARK(RunningStatsPush);

}  // namespace
}  // namespace lumo
