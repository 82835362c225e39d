#pragma once

#include <cstdint>

#include <lumo/lumo.h>

#include "support/fake_media_service.h"

namespace lumo::test {

/// Initialises the controller, registers the service as main video and feeds it for a second of
/// the engine's tick, with the transport-wide estimator on.
inline void RunShortCall(IQoSBandwidthController& controller, FakeMediaService& service) {
  controller.Initialize(/*isUdp=*/true, 0, /*usePolicy=*/true, false,
                        /*enableBandwidthEstimator=*/true);
  controller.RegisterService(&service, &service, &service.id, /*priority=*/1, true, 0,
                             static_cast<uint8_t>(kovi::Call::SessionType::VideoMain), 0, nullptr,
                             {});
  const auto startMs = static_cast<uint32_t>(low_tick_policy::now() / 1000);
  for (uint32_t ms = 10; ms <= 1000; ms += 10) {
    controller.FeedbackDataSent(startMs + ms, service.id, 0, 1000, false, false, false);
    if (ms % 200 != 0) continue;
    NetworkMetric record{.recvRate = 100'000, .qdelay = 100, .rtt = 500};
    controller.FeedbackNetworkMetrics(startMs + ms, service.id, &record, 0);
  }
}

}  // namespace lumo::test
