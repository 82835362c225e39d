/*
 * Simulates a call around a session-based controller, with a mock clock and a network link. Each
 * step moves the clock by 100 ms, lets every registered service send at its allowed rate, works
 * out what the link lets through and feeds the result back. The controller's answer arrives in the
 * fake services as events, which set the rates of the next step. Tests normally begin with
 * StartAll and then call Run.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <lumo/freshapi_controller.h>
#include <zu/clock.h>

#include "support/default_options.h"
#include "support/fake_media_service.h"
#include "support/group_key.h"

namespace lumo::test {

/// A session-based controller on the mock clock, and three services to register with it.
class FreshApiCall : public testing::Test {
 protected:
  using SessionType = kovi::Call::SessionType;
  using FecPolicy = kovi::Call::FecPolicy;
  using RtxPolicy = kovi::Call::RtxPolicy;

  /// What passes the capacity is lost, behind a full queue.
  struct Link {
    uint32_t capacity = 1'000'000;  ///< Bytes per second.
    float randomLoss = 0;
  };

  static constexpr uint32_t kMaxBandwidth = 500'000;
  static constexpr uint32_t kStepMs = 100;
  static constexpr uint32_t kRttMs = 40;
  static constexpr uint32_t kFullQueueMs = 300;
  static constexpr uint32_t kPacketBytes = 200;

  FreshApiCall() {
    // Sets the mock clock to the initial nowMs before the controller is created, so it does not
    // start on another time.
    Advance(0);
    Create();
  }

  /// Replaces the controller with one that is not initialised.
  void Create() {
    // The old controller is released before one is asked for under the same key. Its registrations
    // end with it, so the list is emptied too.
    controller.reset();
    m_registered.clear();
    controller.reset(
        dynamic_cast<IQoSBandwidthControllerFreshAPI*>(LumoCreateBandwidthControllerFreshAPI(key)));
  }

  int32_t Initialize() { return controller->Initialize(true, 0, true, false, false); }

  int32_t Register(FakeMediaService& service, SessionType type, const FecPolicy& fec = {},
                   RtxPolicy rtx = {}) {
    // The service is listed even if the registration fails. In that case its packets should be
    // refused, and Send then counts it as silent.
    m_registered.push_back(&service);
    return controller->RegisterService(&service, &service, &service.id, 0, true, 0,
                                       static_cast<uint8_t>(type), kMaxBandwidth, &fec, rtx);
  }

  /// Registers the three, the least important first, and runs until each has heard its share.
  void StartAll() {
    // A failed ASSERT leaves only this function, and the test that called it carries on.
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Register(video, SessionType::VideoMain), 0);
    ASSERT_EQ(Register(slides, SessionType::VideoSlides), 0);
    ASSERT_EQ(Register(audio, SessionType::AudioMain), 0);
    Run(1);
  }

  // The round trip time is in tenths of a millisecond, so 40 ms is sent as 400. The record is a
  // copy that the controller may change.
  int32_t Feed(const FakeMediaService& service,
               NetworkMetric metric = {.recvRate = 1000, .rtt = kRttMs * 10}) {
    return controller->FeedbackNetworkMetrics(nowMs, service.id, &metric, 0);
  }

  void Advance(uint32_t ms) {
    nowMs += ms;
    // The mock clock counts microseconds. Without the wider type the product would wrap once nowMs
    // passes 4'294'967, a little over 71 minutes.
    set_mock_time(uint64_t{nowMs} * 1000);
  }

  /// Each service sends what its last event allows, and gets a feedback record at every step.
  void Run(uint32_t seconds) { Run(seconds, Link()); }
  void Run(uint32_t seconds, const Link& link) {
    for (uint32_t ms = 0; ms < seconds * 1000; ms += kStepMs) Step(link);
  }

  /// In bytes per second.
  static uint32_t Media(const FakeMediaService& service) {
    // The event is in bits per second, hence the division by 8.
    return service.lastEvent.event.media_bandwidth / 8;
  }
  static uint32_t Total(const FakeMediaService& service) {
    return service.lastEvent.total.value / 8;
  }

  // The controller is reference counted, so the pointer gives up its reference with Release and
  // does not delete the object.
  struct Releaser {
    void operator()(IQoSBandwidthController* released) const { released->Release(); }
  };

  const DefaultOptionsGuard options;
  FakeMediaService audio{{.min = 2'000, .required = 8'000}};
  FakeMediaService slides{{.min = 10'000, .required = 100'000}};
  FakeMediaService video{{.min = 10'000, .required = 200'000}};
  uint32_t nowMs = 10'000;
  QoSGroupKey key = MakeGroupKey("fresh");
  // Comes after the services and the options, so it is released while the services it points to
  // still exist and before the options are reset.
  std::unique_ptr<IQoSBandwidthControllerFreshAPI, Releaser> controller;

 private:
  void Step(const Link& link) {
    Advance(kStepMs);
    std::vector<uint32_t> rates;
    // Starts at 1 to avoid a division by zero when nobody sends.
    uint32_t offered = 1;
    // Every service has to send before the first feedback, because the loss depends on the total.
    for (const FakeMediaService* service : m_registered)
      offered += rates.emplace_back(Send(*service));

    // With a capacity of 100'000 and 300'000 offered, about a third passes. Every service then
    // sees a loss of about 0.67, a queue of 300 ms and a round trip of 340 ms. Random loss is
    // taken from what passes and does not fill the queue.
    const float passing = std::min(1.0f, static_cast<float>(link.capacity) / offered);
    const float arriving = passing * (1 - link.randomLoss);
    const uint32_t queueMs = passing < 1 ? kFullQueueMs : 0;
    for (size_t i = 0; i < rates.size(); ++i) {
      Feed(*m_registered[i], {.recvRate = static_cast<uint32_t>(arriving * rates[i]),
                              .qdelay = queueMs * 10,
                              .lossRatio = 1 - arriving,
                              .rtt = (kRttMs + queueMs) * 10});
    }
  }

  /// Answers the rate, in bytes per second.
  uint32_t Send(const FakeMediaService& service) {
    // Before the first notice there is no event to follow, so the service sends at its own media
    // rate.
    const uint32_t rate = service.noticeCount != 0 ? service.lastEvent.event.session_bandwidth / 8
                                                   : service.demand.mediaRtp;
    // 8'000 bytes per second make 800 bytes in a step, sent as four packets of 200. A remainder
    // goes out as a shorter last packet.
    for (uint32_t left = rate * kStepMs / 1000; left != 0;) {
      const uint32_t bytes = std::min(left, kPacketBytes);
      if (controller->FeedbackDataSent(nowMs, service.id, 0, bytes, false, false, false) != 0) {
        // A refused packet makes the service count as sending nothing in this step.
        return 0;
      }
      left -= bytes;
    }
    return rate;
  }

  std::vector<const FakeMediaService*> m_registered;
};

}  // namespace lumo::test
