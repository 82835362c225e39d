/*
 * Times the FEC and retransmission controllers on a steady stream of feedback with changing loss.
 * The FEC benchmarks share RunFeedback, which configures the controller, advances a clock by 250
 * ms for each iteration and then runs an optional extra step. The retransmission benchmark has its
 * own loop and takes only the loss from that feedback.
 */
#include <benchmark/benchmark.h>

#include "kovi/resilience/hybrid_fec_ctrl.h"
#include "kovi/resilience/rtx_ctrl_interface.h"
#include "support/heap_use.h"

namespace kovi {
namespace {

/// A loss that wanders between 5 % and 12 %, so that FEC stays on.
AdaptationFeedback LossyFeedback(uint32_t nowMs) {
  // The loss follows from the clock alone: 250 ms gives 0.06, 1750 ms gives 0.12 and 2000 ms is
  // back at 0.05.
  return {100, 10, 0.05f + 0.01f * static_cast<float>(nowMs / 250 % 8), 2000000};
}

template <typename Extra>
void RunFeedback(benchmark::State& state, IKoviFecCtrl& ctrl, Extra extra) {
  ctrl.UpdateFecEncoderStats({.max_K = 25});
  ctrl.SetUpdateInterval(3000);
  uint32_t nowMs = 0;
  const lumo::bench::HeapUse heap;
  for (auto _ : state) {
    nowMs += 250;
    ctrl.UpdateAdaptationFeedback(LossyFeedback(nowMs), nowMs);
    // Runs after the update with the same time, so a query made here sees the feedback just given.
    extra(nowMs);
  }
  heap.ReportAllocations(state);
}

void DynamicFecFeedback(benchmark::State& state) {
  CDynamicFecCtrl ctrl;
  RunFeedback(state, ctrl, [](uint32_t) {});
}
BENCHMARK(DynamicFecFeedback);

void OptimisedFecFeedbackAndMode(benchmark::State& state) {
  CDynamicFecCtrl ctrl;
  ctrl.SetDynamicFecMode(DynamicFecMode::Optimised);
  RunFeedback(state, ctrl, [&](uint32_t nowMs) {
    benchmark::DoNotOptimize(ctrl.GetResilienceMode(0, nowMs, 0.06f, 200, 20));
  });
}
BENCHMARK(OptimisedFecFeedbackAndMode);

void HybridFecFeedback(benchmark::State& state) {
  HybridFecCtrl ctrl;
  // The argument is cast straight to the enum, so the values registered below must match its
  // enumerators.
  ctrl.SetResilienceAllocatorType(static_cast<ResilienceAllocatorType>(state.range(0)));
  ctrl.SetMaxMediaBandwidth(2000000);
  RunFeedback(state, ctrl, [](uint32_t) {});
}
BENCHMARK(HybridFecFeedback)->ArgName("allocator")->Arg(0)->Arg(1)->Arg(3);

void RtxRate(benchmark::State& state) {
  const auto ctrl = rtx::CreateKoviRtxCtrl(1);
  ctrl->EnableRtx(true);
  uint32_t nowMs = 0;
  for (auto _ : state) {
    const float loss = LossyFeedback(nowMs += 250).lossRatio;
    benchmark::DoNotOptimize(ctrl->GetRtxRate(2000000, 100000, loss, 0.00005f, 0.075f, 0.02f));
  }
}
BENCHMARK(RtxRate);

}  // namespace
}  // namespace kovi
