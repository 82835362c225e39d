// The session-based controller as an engine meets it: through the shared library.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include <lumo/lumo.h>

#include "support/fake_media_service.h"
#include "support/group_key.h"
#include "support/heap_use.h"

namespace lumo {
namespace {

using kovi::Call;
using test::FakeMediaService;

constexpr uint32_t kPacketBytes = 1200;

/// Audio with FEC, slides with retransmission and video with both, the last two sharing.
class ThreeServiceCall {
 public:
  // Sets up the controller before any service is registered with it. The thread index goes into
  // the group key, so that calls on different threads have different keys.
  explicit ThreeServiceCall(const benchmark::State& state) {
    QoSGroupKey key = test::MakeGroupKey("call " + std::to_string(state.thread_index()));
    controller = LumoCreateBandwidthControllerFreshAPI(key);
    controller->Initialize(true, 0, true, false, false);
    const Call::RtxPolicy repair{kovi::RtxMode::Repair, 0.5f};
    Register(services[0], Call::SessionType::AudioMain, Call::FecPolicy::Dynamic(1), {});
    Register(services[1], Call::SessionType::VideoSlides, {}, repair);
    Register(services[2], Call::SessionType::VideoMain,
             Call::FecPolicy::Hybrid(kovi::AllocationMode::FecOverMedia,
                                     kovi::ResilienceAllocatorType::LossExponential, 0.5f),
             repair);
  }

  // The body runs before the members are destroyed, so the controller is released while the
  // services it was given pointers to still exist.
  ~ThreeServiceCall() { controller->Release(); }

  /// The services report in turn, each every 120 ms. The link is congested for five seconds in
  /// every thirty, so the shares keep moving.
  void FeedNextRecord() {
    m_nowMs += 40;
    const FakeMediaService& service = services[m_records++ % services.size()];
    // The clock starts at 10,000, so the call begins uncongested and the first congestion comes at
    // 30,000.
    const bool isCongested = m_nowMs % 30'000 < 5'000;
    // Turns the bandwidth last allotted from bits into bytes a second, with the minimum of the
    // service as a floor: 80,000 gives 10,000. The floor also keeps the rate above 0 when the
    // allotment is 0.
    const uint32_t rate =
        std::max(service.lastEvent.event.session_bandwidth / 8, service.demand.min);
    // The bytes sent in the 120 ms since this service last reported, so a rate of 10,000 gives
    // 1200. They are fed before the record, with the same time.
    controller->FeedbackDataSent(m_nowMs, service.id, 0, rate * 12 / 100, false, false, false);
    // Under congestion a tenth of the rate is missing on arrival, in line with the loss of 0.1.
    // The round trip is the queueing delay plus 400 in both states.
    NetworkMetric metric{.recvRate = isCongested ? rate * 9 / 10 : rate,
                         .qdelay = isCongested ? 3000U : 20U,
                         .lossRatio = isCongested ? 0.1f : 0,
                         .rtt = isCongested ? 3400U : 420U};
    controller->FeedbackNetworkMetrics(m_nowMs, service.id, &metric, 0);
  }

  // Counts from the creation of the services, not from the start of the timed loop.
  uint32_t CountEvents() const {
    uint32_t events = 0;
    for (const FakeMediaService& service : services) events += service.noticeCount;
    return events;
  }

  IQoSBandwidthController* controller = nullptr;
  // The order matters: the constructor registers these by index as audio, slides and video.
  std::array<FakeMediaService, 3> services = {
      FakeMediaService({.min = 2'000, .required = 8'000}),
      FakeMediaService({.min = 10'000, .required = 100'000, .wantsBoost = true}),
      FakeMediaService({.min = 10'000, .required = 200'000, .boost = 200'000})};

 private:
  // The service acts as both contact and listener, and passes the address of its id, which later
  // feedback uses to name it. The bandwidth argument is twice the required rate, so 8,000 becomes
  // 16,000.
  void Register(FakeMediaService& service, Call::SessionType type, const Call::FecPolicy& fec,
                Call::RtxPolicy rtx) {
    controller->RegisterService(&service, &service, &service.id, 0, true, 0,
                                static_cast<uint8_t>(type), 2 * service.demand.required, &fec, rtx);
  }

  uint32_t m_nowMs = 10'000;
  uint32_t m_records = 0;
};

void FreshApiFeedbackDataSent(benchmark::State& state) {
  ThreeServiceCall call(state);
  uint32_t packets = 0;
  const bench::HeapUse heap;
  for (auto _ : state) {
    ++packets;
    // Four packets share a millisecond. The flag is set on every eighth packet, and as 8 and 3
    // share no factor, it reaches all three services within 24 packets.
    call.controller->FeedbackDataSent(packets / 4, call.services[packets % 3].id, 0, kPacketBytes,
                                      packets % 8 == 0, false, false);
  }
  heap.ReportAllocations(state);
}
BENCHMARK(FreshApiFeedbackDataSent)->Threads(1)->Threads(8);

void FreshApiFeedbackNetworkMetrics(benchmark::State& state) {
  ThreeServiceCall call(state);
  const bench::HeapUse heap;
  for (auto _ : state) call.FeedNextRecord();
  heap.ReportAllocations(state);
  state.counters["events"] = {static_cast<double>(call.CountEvents()),
                              benchmark::Counter::kAvgIterations};
}
BENCHMARK(FreshApiFeedbackNetworkMetrics)->Threads(1)->Threads(8);

/// From creation to release, with a minute of feedback between.
void FreshApiWholeCall(benchmark::State& state) {
  // 1500 records of 40 ms make 60 s, with 500 records for each service and two spells of
  // congestion, from 30 s and from 60 s on the clock.
  constexpr uint32_t kRecordsInAMinute = 1500;
  for (auto _ : state) {
    // Declared before the call, so the set-up counts. The bytes are read before the call is
    // released at the end of the iteration.
    const bench::HeapUse heap;
    ThreeServiceCall call(state);
    for (uint32_t i = 0; i < kRecordsInAMinute; ++i) call.FeedNextRecord();
    state.counters["bytes_held"] = static_cast<double>(heap.BytesHeld());
  }
}
BENCHMARK(FreshApiWholeCall)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo
