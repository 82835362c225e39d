// The least that an engine does with lumo. examples/simulated_call shows a whole call.

#include <cstdio>
#include <cstdlib>

#include <lumo/lumo.h>

/// Says what the stream needs, and hears what it may send. Both are in bytes per second.
struct Video : lumo::IQoSServiceContact, lumo::IQoSServiceListener {
  static constexpr uint32_t kMin = 20'000;
  static constexpr uint32_t kMax = 250'000;
  uint32_t share = 0;

  uint32_t GetMinBandwidth() override { return kMin; }
  uint32_t GetMinMediaBandwidth() override { return kMin; }
  uint32_t GetRequiredBandwidth(bool, float, bool) override { return kMax; }
  uint32_t GetSubscribedBandwidth() override { return kMax; }
  uint32_t GetMediaRtpBandwidth() override { return kMax; }
  uint32_t GetBoostBandwidth() override { return kMax; }
  uint32_t ApplyBandwidthShare(uint32_t proposed) override { return proposed; }
  bool WantsBandwidthBoost() override { return false; }
  void GetAdaptiveAudioBandwidthToggle(lumo::AdaptiveAudioBandwidthConfig*) override {}
  void SetBandwidthBoost(bool) override {}
  void SetBandwidthEnough(bool) override {}

  void OnBandwidthAllocated(lumo::BandwidthState, const lumo::NetworkMonitorReport*,
                            uint32_t allocated, uint32_t, uint8_t, bool, bool) override {
    if (allocated != share) std::printf("video may send %u kbit/s\n", allocated * 8 / 1000);
    share = allocated;
  }
};

int main() {
  lumo::QoSGroupKey key{.name = "call", .nameLength = 4};
  lumo::IQoSBandwidthController* controller = lumo::LumoCreateBandwidthController(key);
  controller->Initialize(/*isUdp=*/true, 0, /*usePolicy=*/true, false, false);

  Video video;
  uint32_t id = 0;
  controller->RegisterService(&video, &video, &id, /*priority=*/1, /*isUdp=*/true, 0, 0, 0, {}, {});
  const uint32_t firstShare = video.share;

  // Four seconds on a path that carries 100,000 bytes a second. Delays are in 0.1 ms.
  const auto startMs = static_cast<uint32_t>(low_tick_policy::now() / 1000);
  for (uint32_t ms = 5; ms <= 4000; ms += 5) {
    controller->FeedbackDataSent(startMs + ms, id, 0, video.share / 200, false, false, false);
    if (ms % 250 != 0) continue;
    lumo::NetworkMetric record{.recvRate = 100'000, .qdelay = ms, .rtt = 500 + ms};
    controller->FeedbackNetworkMetrics(startMs + ms, id, &record, 0);
  }

  controller->Release();
  return video.share > 0 && video.share < firstShare ? EXIT_SUCCESS : EXIT_FAILURE;
}
