/*
 * Times a call while it takes in RTCP reports or is given a bandwidth, and counts the heap
 * allocations made meanwhile. The benchmarks build a LossyCall, which creates and starts its
 * sessions and then feeds 200 reports for each of them, so that the timed loop meets a call
 * already under way. Its clock and its turn counter run on from that warm-up into the measurement,
 * so time never jumps back between the two.
 */
#include <cstdint>

#include <benchmark/benchmark.h>

#include <kovi/call.h>

#include "foundations/arithmetic.h"
#include "kovi/call/controls.h"
#include "kovi/call/reports.h"
#include "support/heap_use.h"

namespace kovi {
namespace {

using FecPolicy = Call::FecPolicy;

constexpr uint32_t kReportIntervalMs = 250;

/// A call on a link that loses a twentieth, so that FEC and retransmission have work to do.
class LossyCall {
 public:
  LossyCall(CallType type, const FecPolicy& fec, int64_t sessions)
      : m_call(type, "bench"), m_sessions(static_cast<uint32_t>(sessions)) {
    m_call.RegisterBandwidthCallback([](Call::Session, Call::BandwidthEvent event,
                                        Call::ReportTime) { benchmark::DoNotOptimize(event); });
    for (uint32_t i = 0; i < m_sessions; ++i) {
      const Call::Session id = m_call.CreateSession({.min_media_bandwidth = 50'000,
                                                     .max_media_bandwidth = 1'000'000,
                                                     .max_session_bandwidth = 2'000'000,
                                                     .priority = i % 4,
                                                     .fecPolicy = fec,
                                                     .rtxPolicy = {RtxMode::Repair},
                                                     .name = "video"});
      // Every other session has the time to retransmit in place of dynamic FEC.
      const float delaySec = i % 2 == 0 ? 0.075f : 0.3f;
      m_call.SetSessionControl(id, ControlSetter<Call::CtrlMaxResilienceDelay>(&delaySec));
      m_call.StartSession(id);
    }
    // RTCP gives this loss as a fraction of 256, and 13 / 256 is about 5.1 %.
    m_feedback.fractionLost = 13;
    m_feedback.receiveRate = 400'000;
    m_feedback.rtt = 60 * lumo::kTenthsPerMs;
    for (uint32_t i = 0; i < 200 * m_sessions; ++i) Report();
  }

  Call* operator->() { return &m_call; }

  /// The sessions report in turn, and the last of them brings an evaluation.
  void Report() {
    // The clock counts tenths of a millisecond and the division truncates: 4 sessions give steps
    // of 625, 16 give 156 and a full turn of 2496, not 2500.
    m_time += kReportIntervalMs * lumo::kTenthsPerMs / m_sessions;
    // The turn number serves as the session id, so the ids must run from 0 to m_sessions - 1.
    // Session 1 reports first and session 0 closes the turn.
    m_next = static_cast<Call::Session>((m_next + 1) % m_sessions);
    m_call.IncomingRtcpReport(m_next, m_time, &m_feedback);
  }

 private:
  Call m_call;
  uint32_t m_sessions;
  Call::Session m_next = 0;
  uint32_t m_time = 0;
  RateAdaptationFeedback m_feedback;
};

void Measure(benchmark::State& state, LossyCall& call) {
  // Taken after the set-up and the warm-up, so their allocations stay out of the count.
  const lumo::bench::HeapUse heap;
  for (auto _ : state) call.Report();
  heap.ReportAllocations(state);
}

void ReportToEvents(benchmark::State& state, CallType type, const FecPolicy& fec) {
  LossyCall call(type, fec, state.range(0));
  Measure(state, call);
}
BENCHMARK_CAPTURE(ReportToEvents, Dynamic, CallType::UdpShift, FecPolicy::Dynamic(1))
    ->Arg(4)
    ->Arg(16);
BENCHMARK_CAPTURE(ReportToEvents, Hybrid, CallType::UdpShift,
                  FecPolicy::Hybrid({}, ResilienceAllocatorType::TargetLossAdjustment, 1))
    ->Arg(4)
    ->Arg(16);
BENCHMARK_CAPTURE(ReportToEvents, Alternating, CallType::UdpShift, FecPolicy::Alternating(1, 2000))
    ->Arg(4)
    ->Arg(16);
// Has the same FEC policy as the Dynamic case, so the two differ in the call type alone.
BENCHMARK_CAPTURE(ReportToEvents, Novel, CallType::Novel, FecPolicy::Dynamic(1))->Arg(4)->Arg(16);

/// The dearest report: one that is evaluated and distributed as well.
void EvaluatedReportToEvents(benchmark::State& state) {
  LossyCall call(CallType::UdpShift, FecPolicy::Dynamic(1), state.range(0));
  // Comes after the constructor, so the warm-up reports still ran with the interval the call had
  // before.
  call->SetMaxAdjustInterval(0);
  Measure(state, call);
}
BENCHMARK(EvaluatedReportToEvents)->Arg(4)->Arg(16);

void AllocationByWeight(benchmark::State& state) {
  LossyCall call(CallType::UdpShift, FecPolicy::Dynamic(1), state.range(0));
  // The weights run from 1 to the number of sessions and add up to 10 for 4 sessions and to 136
  // for 16.
  for (Call::Session id = 0; id < state.range(0); ++id) {
    const auto weight = static_cast<float>(id + 1);
    call->SetSessionControl(id, ControlSetter<SessionCtrlFairBandwidthWeight>(&weight));
  }
  const lumo::bench::HeapUse heap;
  // A strict split by weight stays within the media limits set at creation: 1,800,000 over 4
  // sessions gives 180,000 to 720,000, and 7,200,000 over 16 gives about 52,900 to 847,000.
  for (auto _ : state) call->SetCurrentBandwidth(static_cast<uint32_t>(state.range(0)) * 450'000);
  heap.ReportAllocations(state);
}
BENCHMARK(AllocationByWeight)->Arg(4)->Arg(16);

}  // namespace
}  // namespace kovi
