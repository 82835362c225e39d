#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <lumo/feedback_generator.h>
#include <lumo/network_monitor.h>

#include "support/heap_use.h"

namespace lumo {
namespace {

/// Runs `step` until every window and ring is full, and then measures it.
template <typename Step>
void MeasureWarm(benchmark::State& state, Step step) {
  for (int i = 0; i < 20'000; ++i) step();
  const bench::HeapUse heap;
  for (auto _ : state) step();
  heap.ReportAllocations(state);
}

/// A thousand packets a second from the given number of sources, with jitter and 2 % loss. The
/// records that fall due are filled, and their cost is shared among the packets.
void OnDataReceived(benchmark::State& state) {
  const auto generator =
      CreateFeedbackGenerator(0, AdjustmentPolicy::BasicHybrid, ConnectionType::Udp);
  std::vector<uint16_t> sequences(static_cast<size_t>(state.range(0)));
  uint32_t source = 0;
  uint32_t nowMs = 0;
  NetworkMetric metric;
  MeasureWarm(state, [&] {
    if (++source == sequences.size()) source = 0;
    sequences[source] += ++nowMs % 49 == 0 ? 2 : 1;
    const uint32_t sentAt = nowMs * 10 - 300 - nowMs * 7 % 200;
    if (generator->OnDataReceived(nowMs, source, sequences[source], 1200, sentAt, nowMs * 10,
                                  PKT_RECV_NORMAL, true)) {
      generator->GetNetworkMetricFeedback(nowMs, &metric);
    }
  });
}
BENCHMARK(OnDataReceived)->ArgName("sources")->Arg(1)->Arg(32);

/// Resets a monitor after a downgrade, as its owner would.
struct Owner : INetworkMonitorSink {
  void OnAdjustment(uint32_t, BandwidthState state, const NetworkMonitorReport*,
                    INetworkMonitor* from) override {
    if (state & BANDWIDTH_DOWN) from->Reset(state);
  }
};

/// Four records a second from a path whose queue fills and empties every 16 s. The rate is so
/// high that the Z-test closes a window with every record, which is its dearest case.
void MonitorRecord(benchmark::State& state, ConnectionType connection, LossDetectorMode mode,
                   bool bufferBloat) {
  const std::unique_ptr<INetworkMonitor> monitor(
      CreateNetworkMonitor(connection, AdjustmentPolicy::ShiftDowngrade));
  const LossRateMonitorConfig lossConfig = {.mode = mode};
  const BufferBloatMonitorParams bloatParams = {.enabled = bufferBloat};
  Owner owner;
  monitor->SetLossRateMonitorConfig(&lossConfig);
  monitor->SetBufferBloatMonitorParams(&bloatParams);
  monitor->AddSink(&owner);

  uint32_t record = 0;
  MeasureWarm(state, [&] {
    const uint32_t qdelay = ++record % 64 * 60;
    const NetworkMetric metric = {
        .recvRate = 1'000'000, .qdelay = qdelay, .lossRatio = 0.01f, .rtt = 500 + qdelay};
    monitor->OnNetworkMetric(record * 250, &metric);
  });
}
BENCHMARK_CAPTURE(MonitorRecord, udp, ConnectionType::Udp, LossDetectorMode::Score, false);
BENCHMARK_CAPTURE(MonitorRecord, tcp, ConnectionType::Tcp, LossDetectorMode::Score, false);
BENCHMARK_CAPTURE(MonitorRecord, z_test, ConnectionType::Udp, LossDetectorMode::ZTest, false);
BENCHMARK_CAPTURE(MonitorRecord, buffer_bloat, ConnectionType::Udp, LossDetectorMode::Score, true);

}  // namespace
}  // namespace lumo
