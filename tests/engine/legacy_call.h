/*
 * Simulates a call against one legacy controller, with three fake services, a mock clock and a
 * link of limited capacity. Start initialises the controller and registers the services. Round
 * then sends what the last allocations allow, works out the delay and loss this would cause, and
 * feeds them back, which may change the allocations for the next round. Tests change the link's
 * fields between rounds; the backlog carries over from one round to the next.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <lumo/lumo.h>
#include <zu/clock.h>
#include <zu/timer.h>

#include "support/fake_media_service.h"
#include "support/group_key.h"

namespace lumo::test {

/// A legacy controller with three services that send all they are given, over a link with a queue.
class LegacyCall {
 public:
  static constexpr uint32_t kFeedbackIntervalMs = 250;
  static constexpr uint32_t kBaseRttMs = 40;

  explicit LegacyCall(const char* name = "call") : key(MakeGroupKey(name)) { AdvanceClock(0); }
  ~LegacyCall() { Release(); }

  void Release() {
    // The pointer is cleared before the release, so callbacks that check it see null and the
    // destructor does not release again.
    if (controller != nullptr) std::exchange(controller, nullptr)->Release();
  }

  int32_t Register(FakeMediaService& service, uint8_t priority, bool isUdp = true) {
    return controller->RegisterService(&service, &service, &service.id, priority, isUdp,
                                       /*serviceKind=*/priority + 100, 0, 0, nullptr, {});
  }

  void Start(bool isUdp = true, bool highInitBandwidth = false, bool withEstimator = false) {
    controller->Initialize(isUdp, 0, /*usePolicy=*/true, highInitBandwidth, withEstimator);
    Register(video, 12, isUdp);
    Register(audio, 0, isUdp);
    Register(slides, 5, isUdp);
  }

  void AdvanceClock(uint32_t ms) {
    nowMs += ms;
    // Milliseconds to microseconds, widened first: in 32 bits the product would overflow after
    // some 4'295 seconds.
    set_mock_time(uint64_t{nowMs} * 1000);
    zu::WaitForDueTimers();
  }

  /// Sends for one feedback interval, and feeds back a record for each service.
  void Round() {
    const std::array<FakeMediaService*, 3> services = {&audio, &slides, &video};
    for (uint32_t ms = 0; ms < kFeedbackIntervalMs; ms += kPacketIntervalMs) {
      nowMs += kPacketIntervalMs;
      for (const FakeMediaService* service : services) {
        // Allocations are bytes per second, so 8000 makes packets of 80 bytes.
        const uint32_t length = service->lastAllocation.allocated * kPacketIntervalMs / 1000;
        controller->FeedbackDataSent(nowMs, service->id, 0, length, false, false, false);
      }
    }
    // The loop moved nowMs alone; this brings the mock clock up to it.
    AdvanceClock(0);

    const double sent = Allocated();
    // Sending 400'000 over a capacity of 300'000 adds 25'000 bytes in a quarter of a second. That
    // is below the queue's limit of 90'000, so nothing is dropped, and the delay is 833 tenths of
    // a millisecond.
    const double backlog =
        std::max(0.0, m_backlog + (sent - capacity) * kFeedbackIntervalMs / 1000);
    m_backlog = std::min(backlog, capacity * queueSec);
    const double dropped = (backlog - m_backlog) * 1000 / kFeedbackIntervalMs / sent;
    // The larger of the two losses counts, not their sum.
    const auto loss = std::max(randomLoss, static_cast<float>(dropped));
    const auto qdelay = static_cast<uint32_t>(m_backlog / capacity * 10'000);
    for (const FakeMediaService* service : services) {
      NetworkMetric metric{.qdelay = qdelay, .lossRatio = loss, .rtt = kBaseRttMs * 10 + qdelay};
      const double delivered = std::min(1.0 - loss, capacity / sent);
      metric.recvRate = static_cast<uint32_t>(service->lastAllocation.allocated * delivered);
      // Feedback calls listeners, and one of them may have released the controller since the last
      // service.
      if (controller) controller->FeedbackNetworkMetrics(nowMs, service->id, &metric, estimateBps);
    }
  }

  void Run(uint32_t seconds) {
    for (uint32_t ms = 0; ms < seconds * 1000; ms += kFeedbackIntervalMs) Round();
  }

  uint32_t Total() const { return audio.lastAllocation.total; }
  uint32_t Allocated() const {
    return audio.lastAllocation.allocated + slides.lastAllocation.allocated +
           video.lastAllocation.allocated;
  }

  QoSGroupKey key;
  IQoSBandwidthController* controller = LumoCreateBandwidthController(key);
  FakeMediaService audio{{.min = 4000, .required = 8000, .boost = 8000, .takesShare = true}};
  FakeMediaService slides{{.min = 16'000, .required = 92'000}};
  FakeMediaService video{{.min = 10'000, .required = 300'000}};

  uint32_t nowMs = 10'000;
  double capacity = 1'000'000;  ///< Bytes per second.
  double queueSec = 0.3;
  float randomLoss = 0;
  uint64_t estimateBps = 0;

 private:
  static constexpr uint32_t kPacketIntervalMs = 10;

  double m_backlog = 0;  ///< Bytes.
};

}  // namespace lumo::test
