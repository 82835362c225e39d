// Eight engine threads at once on both kinds of controller, while the store and the timer fire and
// listeners call back in. Meant for ThreadSanitizer: a race, a deadlock or a callback after release
// is the failure.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <lumo/lumo.h>
#include <zu/clock.h>

#include "support/default_options.h"
#include "support/fake_media_service.h"
#include "support/group_key.h"
#include "support/network_store.h"

namespace lumo {
namespace {

using CreateController = IQoSBandwidthController* (*)(QoSGroupKey&);

constexpr uint32_t kCallId = 7;
constexpr int kThreads = 8;
constexpr int kRounds = 150;
constexpr uint32_t kMaxBandwidth = 500'000;

/// Counts what must never happen: a call into a service that its controller has let go.
std::atomic<uint32_t> g_lateCalls = 0;

/// One engine thread. Its calls share two keys with the other threads, and now and then it has a
/// key of its own, whose release ends the controller with the service still registered.
void LiveCalls(CreateController create, int thread) {
  QoSGroupKey sharedKey = test::MakeGroupKey(thread % 2 ? "odd" : "even");
  QoSGroupKey ownKey = test::MakeGroupKey("own" + std::to_string(thread));
  for (int round = 0; round < kRounds; ++round) {
    const bool isAlone = round % 3 == 0;
    IQoSBandwidthController* controller = create(isAlone ? ownKey : sharedKey);
    if (controller == nullptr) continue;
    controller->SetCallId(kCallId);
    controller->EnableAdaptiveInitBandwidth(kCallId);
    controller->Initialize(true, 0, true, false, round % 4 == 0);

    test::FakeMediaService service({.min = 1000, .required = 90'000u + round});
    std::atomic<bool> isGone = false;
    service.onCall = [&] {
      if (isGone) ++g_lateCalls;
    };
    service.onNotice = [&] {
      controller->NotifySendBlock(service.id);
      test::SetOption(QOS_OPT_PAIR_PARAM_A, uint32_t{1});
    };
    const auto type = static_cast<uint8_t>(thread % 2 ? kovi::Call::SessionType::AudioMain
                                                      : kovi::Call::SessionType::VideoMain);
    const auto fecPolicy = thread % 2 ? kovi::Call::FecPolicy::Static(8, 2, /*onlyUnderLoss=*/true)
                                      : kovi::Call::FecPolicy::Dynamic(0.5f);
    const kovi::Call::RtxPolicy rtxPolicy{.mode = kovi::RtxMode::Repair};
    EXPECT_EQ(
        controller->RegisterService(&service, &service, &service.id, static_cast<uint8_t>(thread),
                                    true, 0, type, kMaxBandwidth, &fecPolicy, rtxPolicy),
        0);

    NetworkMetricStatsEx statsEx;
    AggregateNetworkMetricStats stats;
    for (uint32_t nowMs = 0; nowMs < 3000; nowMs += 500) {
      NetworkMetric metric{
          .recvRate = 50'000, .qdelay = nowMs / 10, .lossRatio = 0.05f, .rtt = 900};
      EXPECT_EQ(controller->FeedbackDataSent(nowMs, service.id, 0, 1000, false, false, false), 0);
      controller->FeedbackNetworkMetrics(nowMs, service.id, &metric, 0);
      controller->TickKoviForMissingFeedback(nowMs);
      controller->EnableProbing(true);
      controller->PauseService(service.id);
      QoSGetNetworkMetricsEx(nowMs, statsEx, sharedKey);
      QoSGetNetworkMetrics(stats, sharedKey);
      controller->ResumeService(service.id);
      test::SetOption(QOS_OPT_MAX_BANDWIDTH, nowMs % 1000 == 0 ? 0u : 500'000u);
    }
    if (!isAlone) {
      EXPECT_EQ(controller->UnregisterService(service.id), 0);
      isGone = true;
    }
    controller->Release();
    isGone = true;
  }
}

class Stress : public testing::TestWithParam<CreateController> {};

TEST_P(Stress, ManyThreadsShareAndEndControllersWhileTheStoreAndTheTimerFire) {
  const test::DefaultOptionsGuard guard;
  test::NetworkStore store(kCallId);
  store.SetHistory("");
  set_mock_time(0);
  g_lateCalls = 0;

  std::atomic<bool> isDone = false;
  std::thread host([&] {
    ozuStore::OzuConfigHelper metrics(kCallId);
    for (uint64_t minutes = 1; !isDone; ++minutes) {
      set_mock_time(minutes * 60'000'000);
      store.SetNetwork(static_cast<ozu::eNetworkStatus>(minutes % 3));
      metrics.SetOzuConfig("Metrics_trigger_evaluated_bw", ConfigData("1"),
                           ozuStore::OzuConfigGroup::Metrics, false, false);
      test::SetOption(QOS_OPT_BANDWIDTH, static_cast<uint32_t>(minutes % 2 * 50'000));
      ozuStore::WaitForDeliveries();
    }
  });
  std::vector<std::thread> engine;
  for (int thread = 0; thread < kThreads; ++thread)
    engine.emplace_back(LiveCalls, GetParam(), thread);
  for (std::thread& thread : engine) thread.join();
  isDone = true;
  host.join();
  EXPECT_EQ(g_lateCalls, 0U);
}

INSTANTIATE_TEST_SUITE_P(BothControllers, Stress,
                         testing::Values(&LumoCreateBandwidthController,
                                         &LumoCreateBandwidthControllerFreshAPI));

}  // namespace
}  // namespace lumo
