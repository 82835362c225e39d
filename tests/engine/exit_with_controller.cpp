// An engine that ends its process with calls still running: both kinds of controller stay alive,
// with their services registered and fed, while the module goes down with the process. Passing
// means exiting with 0, without a crash or a hang.

#include <cstdint>
#include <cstdio>

#include <lumo/lumo.h>

#include "support/fake_media_service.h"

namespace {

// Static, as an engine's services often are: they are still there while the module is torn down.
lumo::test::FakeMediaService g_legacyService({.min = 10'000, .required = 200'000});
lumo::test::FakeMediaService g_freshService({.min = 10'000, .required = 200'000});

void StartCall(lumo::IQoSBandwidthController* controller, lumo::test::FakeMediaService& service) {
  controller->Initialize(/*isUdp=*/true, 0, /*usePolicy=*/true, false,
                         /*enableBandwidthEstimator=*/true);
  controller->RegisterService(&service, &service, &service.id, /*priority=*/1, true, 0,
                              static_cast<uint8_t>(kovi::Call::SessionType::VideoMain), 0, nullptr,
                              {});
  const auto startMs = static_cast<uint32_t>(low_tick_policy::now() / 1000);
  for (uint32_t ms = 10; ms <= 1000; ms += 10) {
    controller->FeedbackDataSent(startMs + ms, service.id, 0, 1000, false, false, false);
    if (ms % 200 != 0) continue;
    lumo::NetworkMetric record{.recvRate = 100'000, .qdelay = 100, .rtt = 500};
    controller->FeedbackNetworkMetrics(startMs + ms, service.id, &record, 0);
  }
}

}  // namespace

int main() {
  lumo::LUMOInit();
  lumo::QoSGroupKey legacyKey{.name = "legacy", .nameLength = 6};
  lumo::QoSGroupKey freshKey{.name = "fresh", .nameLength = 5};
  StartCall(lumo::LumoCreateBandwidthController(legacyKey), g_legacyService);
  StartCall(lumo::LumoCreateBandwidthControllerFreshAPI(freshKey), g_freshService);
  if (g_legacyService.noticeCount == 0) {
    std::fputs("the legacy service heard no share\n", stderr);
    return 1;
  }
  return 0;
}
