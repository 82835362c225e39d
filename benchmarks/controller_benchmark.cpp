// Both controllers as an engine meets them: one call, many calls, many threads and a long day.

#include <deque>
#include <thread>

#include <benchmark/benchmark.h>

#include "support/heap_use.h"
#include "support/three_service_call.h"

namespace lumo::bench {
namespace {

/// A process that never had a second thread gets its locks cheaper than any engine does.
const bool kHadSecondThread = (std::thread([] {}).join(), true);

template <ControllerFactory kCreate>
void DataSent(benchmark::State& state) {
  ThreeServiceCall call(kCreate, 0);
  const HeapUse heap;
  for (auto _ : state) call.SendPacket();
  heap.ReportAllocations(state);
}
BENCHMARK(DataSent<Legacy>);
BENCHMARK(DataSent<FreshApi>);

/// Three records, through to the listeners.
template <ControllerFactory kCreate>
void FeedbackRound(benchmark::State& state) {
  ThreeServiceCall call(kCreate, 0);
  const HeapUse heap;
  for (auto _ : state) call.FeedRound();
  heap.ReportAllocations(state);
  state.counters["notices"] = {static_cast<double>(call.CountNotices()),
                               benchmark::Counter::kAvgIterations};
}
BENCHMARK(FeedbackRound<Legacy>);
BENCHMARK(FeedbackRound<FreshApi>);

/// A packet with its share of the feedback. Each packet belongs to another call than the last.
template <ControllerFactory kCreate>
void PacketAmongCalls(benchmark::State& state) {
  std::deque<ThreeServiceCall> calls;
  for (int64_t number = 0; number < state.range(0); ++number) calls.emplace_back(kCreate, number);
  while (state.KeepRunningBatch(state.range(0))) {
    for (ThreeServiceCall& call : calls) call.Step();
  }
}
BENCHMARK(PacketAmongCalls<Legacy>)->ArgName("calls")->Arg(1)->Arg(1000);
BENCHMARK(PacketAmongCalls<FreshApi>)->ArgName("calls")->Arg(1)->Arg(1000);

/// The same with a call for each thread. Compare the packets a second.
template <ControllerFactory kCreate>
void CallOnEachThread(benchmark::State& state) {
  ThreeServiceCall call(kCreate, state.thread_index());
  for (auto _ : state) call.Step();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CallOnEachThread<Legacy>)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(CallOnEachThread<FreshApi>)->Threads(1)->Threads(8)->UseRealTime();

/// The heap that a call holds as it ages.
template <ControllerFactory kCreate>
void BytesOverADay(benchmark::State& state) {
  constexpr struct {
    const char* name;
    uint32_t ageMs;
  } kAges[] = {{"1_minute", 60'000}, {"1_hour", 3'600'000}, {"24_hours", 86'400'000}};
  for (const auto& age : kAges) state.counters[age.name] = 0;

  for (auto _ : state) {
    const HeapUse heap;
    ThreeServiceCall call(kCreate, 0);
    uint32_t ageMs = 0;
    for (const auto& age : kAges) {
      for (; ageMs < age.ageMs; ageMs += ThreeServiceCall::kRoundMs) call.FeedRound();
      state.counters[age.name] = static_cast<double>(heap.BytesHeld());
    }
  }
}
BENCHMARK(BytesOverADay<Legacy>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BytesOverADay<FreshApi>)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo::bench
