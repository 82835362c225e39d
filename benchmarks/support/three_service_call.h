#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <lumo/lumo.h>

#include "support/fake_media_service.h"
#include "support/group_key.h"

namespace lumo::bench {

using ControllerFactory = IQoSBandwidthController* (*)(QoSGroupKey&);

inline constexpr ControllerFactory Legacy = LumoCreateBandwidthController;
inline constexpr ControllerFactory FreshApi = LumoCreateBandwidthControllerFreshAPI;

/// Audio, slides and video on either kind of controller, through the shared library. The
/// session-based one gives audio FEC, slides retransmission and video both, the last two sharing.
class ThreeServiceCall {
 public:
  static constexpr uint32_t kRoundMs = 250;

  ThreeServiceCall(ControllerFactory create, int64_t number) {
    using kovi::Call;
    QoSGroupKey key = test::MakeGroupKey("call " + std::to_string(number));
    m_controller = create(key);
    m_controller->Initialize(true, 0, true, false, false);
    const Call::RtxPolicy repair{kovi::RtxMode::Repair, 0.5f};
    Register(0, Call::SessionType::AudioMain, Call::FecPolicy::Dynamic(1), {});
    Register(1, Call::SessionType::VideoSlides, {}, repair);
    Register(2, Call::SessionType::VideoMain,
             Call::FecPolicy::Hybrid(kovi::AllocationMode::FecOverMedia,
                                     kovi::ResilienceAllocatorType::LossExponential, 0.5f),
             repair);
  }

  ThreeServiceCall(const ThreeServiceCall&) = delete;
  ThreeServiceCall& operator=(const ThreeServiceCall&) = delete;
  ~ThreeServiceCall() { m_controller->Release(); }

  /// One packet a millisecond, from the services in turn; every eighth is FEC.
  void SendPacket() {
    ++m_nowMs;
    m_controller->FeedbackDataSent(m_nowMs, m_ids[m_nowMs % m_ids.size()], 0, kPacketBytes,
                                   m_nowMs % 8 == 0, false, false);
  }

  /// Lets a round pass, in which each service sends its share in one piece and gets a record.
  void FeedRound() {
    m_nowMs += kRoundMs;
    for (const test::FakeMediaService& service : m_services) {
      const uint32_t bytes = RateOf(service) * kRoundMs / 1000;
      m_controller->FeedbackDataSent(m_nowMs, service.id, 0, bytes, false, false, false);
      FeedRecord(service);
    }
  }

  /// A packet and, when a round is over, the records.
  void Step() {
    SendPacket();
    if (m_nowMs % kRoundMs != 0) return;
    for (const test::FakeMediaService& service : m_services) FeedRecord(service);
  }

  uint32_t CountNotices() const {
    uint32_t notices = 0;
    for (const test::FakeMediaService& service : m_services) notices += service.noticeCount;
    return notices;
  }

 private:
  static constexpr uint32_t kPacketBytes = 1200;

  static uint32_t RateOf(const test::FakeMediaService& service) {
    return std::max({service.lastAllocation.allocated,
                     service.lastEvent.event.session_bandwidth / 8, service.demand.min});
  }

  void Register(uint8_t index, kovi::Call::SessionType type, const kovi::Call::FecPolicy& fec,
                kovi::Call::RtxPolicy rtx) {
    test::FakeMediaService& service = m_services[index];
    m_controller->RegisterService(&service, &service, &service.id, index, true, 0,
                                  static_cast<uint8_t>(type), 2 * service.demand.required, &fec,
                                  rtx);
    m_ids[index] = service.id;
  }

  /// The link is congested for five seconds in every thirty, so the shares keep moving.
  void FeedRecord(const test::FakeMediaService& service) {
    const bool isCongested = m_nowMs % 30'000 < 5'000;
    const uint32_t rate = RateOf(service);
    NetworkMetric metric{.recvRate = isCongested ? rate * 9 / 10 : rate,
                         .qdelay = isCongested ? 3000U : 20U,
                         .lossRatio = isCongested ? 0.1f : 0,
                         .rtt = isCongested ? 3400U : 420U};
    m_controller->FeedbackNetworkMetrics(m_nowMs, service.id, &metric, 0);
  }

  IQoSBandwidthController* m_controller = nullptr;
  uint32_t m_nowMs = 10'000;
  std::array<uint32_t, 3> m_ids{};
  std::array<test::FakeMediaService, 3> m_services = {
      test::FakeMediaService({.min = 2'000, .required = 8'000}),
      test::FakeMediaService({.min = 10'000, .required = 100'000, .wantsBoost = true}),
      test::FakeMediaService({.min = 10'000, .required = 200'000, .boost = 200'000})};
};

}  // namespace lumo::bench
