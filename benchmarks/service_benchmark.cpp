// The legacy controller as an engine uses it: through the shared library.

#include <array>
#include <string>

#include <benchmark/benchmark.h>

#include <lumo/lumo.h>

#include "support/heap_use.h"

namespace lumo {
namespace {

constexpr uint32_t kPacketLength = 1200;

// Stands in for a media service with constant demands, so that allocation always works from the
// same figures. It accepts any proposed share unchanged and does nothing with a notice but count
// it.
class Service : public IQoSServiceContact, public IQoSServiceListener {
 public:
  uint32_t GetRequiredBandwidth(bool, float, bool) override { return 120'000; }
  uint32_t GetMinBandwidth() override { return 8000; }
  uint32_t GetMinMediaBandwidth() override { return 6000; }
  uint32_t GetSubscribedBandwidth() override { return 120'000; }
  void GetAdaptiveAudioBandwidthToggle(AdaptiveAudioBandwidthConfig*) override {}
  void SetBandwidthBoost(bool) override {}
  void SetBandwidthEnough(bool) override {}
  bool WantsBandwidthBoost() override { return false; }
  uint32_t ApplyBandwidthShare(uint32_t proposedShare) override { return proposedShare; }
  uint32_t GetBoostBandwidth() override { return 120'000; }
  uint32_t GetMediaRtpBandwidth() override { return 120'000; }
  void OnBandwidthAllocated(BandwidthState, const NetworkMonitorReport*, uint32_t, uint32_t,
                            uint8_t, bool, bool) override {
    ++notices;
  }

  // The controller is given the address of this field at registration, and feedback then uses the
  // value to name the service.
  uint32_t id = 0;
  int64_t notices = 0;
};

struct ThreeServiceCall {
  explicit ThreeServiceCall(int number) {
    QoSGroupKey key;
    // copy() returns the number of characters written and adds no terminator, so the length has to
    // be stored: call 12 gives "12" and 2. The size of the field is the upper limit.
    key.nameLength = std::to_string(number).copy(key.name, sizeof key.name);
    controller = LumoCreateBandwidthController(key);
    controller->Initialize(true, 0, true, false, false);
    // The services get the priorities 0, 1 and 2 in the order of the array.
    uint8_t priority = 0;
    for (Service& service : services) {
      controller->RegisterService(&service, &service, &service.id, priority++, true, 0, 0, 0,
                                  nullptr, {});
    }
  }
  // Releases the controller while the services still exist, since members are destroyed only after
  // this body.
  ~ThreeServiceCall() { controller->Release(); }

  void Send(uint32_t nowMs, const Service& service) const {
    controller->FeedbackDataSent(nowMs, service.id, 0, kPacketLength, false, false, false);
  }

  void FeedBack(uint32_t nowMs, const Service& service) const {
    // The queueing delay stays between 0 and 63 and the round trip moves with it, so the path
    // varies a little but never builds up a queue.
    NetworkMetric metric{.recvRate = 120'000, .qdelay = nowMs % 64, .rtt = 400 + nowMs % 64};
    controller->FeedbackNetworkMetrics(nowMs, service.id, &metric, 0);
  }

  std::array<Service, 3> services;
  IQoSBandwidthController* controller;
};

/// Each thread has a call of its own. A process with threads pays more for each lock.
void LegacyDataSent(benchmark::State& state) {
  const ThreeServiceCall call(state.thread_index());
  uint32_t packets = 0;
  const bench::HeapUse heap;
  for (auto _ : state) {
    ++packets;
    // Four packets share a millisecond, and the services take turns.
    call.Send(packets / 4, call.services[packets % call.services.size()]);
  }
  heap.ReportAllocations(state);
}
BENCHMARK(LegacyDataSent)->Threads(2)->Threads(1);

/// A packet and a record from each service, which make one evaluation and three notices.
void LegacyFeedbackRound(benchmark::State& state) {
  const ThreeServiceCall call(0);
  uint32_t nowMs = 0;
  const bench::HeapUse heap;
  for (auto _ : state) {
    // All three services report at the same time in a round. As 251 is no multiple of 64, the
    // delay changes from round to round: 59, then 54, then 49.
    nowMs += 251;
    for (const Service& service : call.services) {
      call.Send(nowMs, service);
      call.FeedBack(nowMs, service);
    }
  }
  heap.ReportAllocations(state);
  // Takes the notices of the last service alone, so the average is per service and not the sum of
  // the three.
  state.counters["notices"] = {static_cast<double>(call.services.back().notices),
                               benchmark::Counter::kAvgIterations};
}
BENCHMARK(LegacyFeedbackRound);

void LegacyCallSetUpAndEnd(benchmark::State& state) {
  for (auto _ : state) {
    // Starts before the call, so the bytes are those held by a complete set-up, read before the
    // release. Both set-up and release fall within the timed iteration.
    const bench::HeapUse heap;
    const ThreeServiceCall call(0);
    state.counters["bytes"] = static_cast<double>(heap.BytesHeld());
  }
}
BENCHMARK(LegacyCallSetUpAndEnd);

}  // namespace
}  // namespace lumo
