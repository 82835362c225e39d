#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <lumo/bandwidth_evaluator.h>
#include <lumo/network_monitor.h>

#include "support/heap_use.h"

namespace lumo {
namespace {

constexpr uint32_t kRecordIntervalMs = 250;
constexpr int64_t kRecordsPerMinute = 60'000 / kRecordIntervalMs;

/// A noisy path whose queue builds up and overflows for the last quarter of every minute, so that
/// the evaluator holds, probes, and goes up and down.
std::vector<NetworkMetric> MakeRecords() {
  std::mt19937 random(1);
  const auto noise = [&](uint32_t range) { return static_cast<uint32_t>(random() % range); };
  std::vector<NetworkMetric> records(16 * kRecordsPerMinute);
  uint32_t queue = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const bool congested = i % kRecordsPerMinute >= kRecordsPerMinute * 3 / 4;
    queue = congested ? queue + 150 : 0;
    NetworkMetric& record = records[i];
    record.recvRate = (congested ? 150'000 : 300'000) + noise(20'000);
    record.sendRate = 300'000 + noise(20'000);
    record.pktRate = record.sendRate / 1000;
    record.qdelay = queue + noise(50);
    record.rtt = 400 + record.qdelay;
    record.lossRatio = static_cast<float>(noise(congested ? 100 : 10)) / 1000;
  }
  return records;
}

/// One UDP stream, set up as the legacy controller does it.
class Call : IBandwidthEvaluatorSink {
 public:
  explicit Call(bool withMetrics) {
    m_evaluator->AddSink(this);
    m_evaluator->AddMonitor(m_monitor.get());
    m_evaluator->EnableProbing(true, m_nowMs);
    m_evaluator->SetDelayControlParams({.mode = 1, .enabled = 1});
    m_evaluator->EnableBandwidthMetrics(true);
    m_evaluator->EnableNetworkMetrics(withMetrics);
  }

  void FeedRecord() {
    m_monitor->OnNetworkMetric(m_nowMs += kRecordIntervalMs, &m_records[m_next]);
    if (++m_next == m_records.size()) m_next = 0;
  }

  /// Results that changed the bandwidth.
  int64_t Changes() const { return m_changes; }

 private:
  static constexpr AdjustmentPolicy kPolicy = AdjustmentPolicy::ShiftDowngrade;

  void OnAdjustment(BandwidthState /*state*/, uint32_t bandwidth,
                    const NetworkMonitorReport* /*report*/,
                    IBandwidthEvaluator* /*from*/) override {
    m_changes += bandwidth != m_bandwidth;
    m_bandwidth = bandwidth;
  }

  const std::vector<NetworkMetric> m_records = MakeRecords();
  const std::unique_ptr<INetworkMonitor> m_monitor{
      CreateNetworkMonitor(ConnectionType::Udp, kPolicy)};
  const std::unique_ptr<IBandwidthEvaluator> m_evaluator{
      CreateBandwidthEvaluator(ConnectionType::Udp, 0, kPolicy)};
  size_t m_next = 0;
  uint32_t m_nowMs = 0;
  uint32_t m_bandwidth = 0;
  int64_t m_changes = 0;
};

/// Each run measures the same 16 hours of feedback, after the given minutes of the call.
void RecordThroughMonitorAndEvaluator(benchmark::State& state) {
  Call call(/*withMetrics=*/state.range(0) != 0);
  for (int64_t i = 0; i < state.range(1) * kRecordsPerMinute; ++i) call.FeedRecord();

  const int64_t changesBefore = call.Changes();
  const bench::HeapUse heap;
  for (auto _ : state) call.FeedRecord();
  heap.ReportAllocations(state);
  state.counters["changes"] = benchmark::Counter(
      static_cast<double>(call.Changes() - changesBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RecordThroughMonitorAndEvaluator)
    ->ArgNames({"metrics", "minutes"})
    ->ArgsProduct({{0, 1}, {16, 7 * 24 * 60}})
    ->Iterations(16 * 60 * kRecordsPerMinute);

}  // namespace
}  // namespace lumo
