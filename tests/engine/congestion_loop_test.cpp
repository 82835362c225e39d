// The legacy congestion controller in a closed loop, put together from the exported factories:
// sender, bottleneck, feedback generator, network monitor, evaluator, and the sender again.

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <lumo/lumo.h>

namespace lumo {
namespace {

constexpr uint32_t kPacketBytes = 1000;
constexpr uint32_t kOneWayMs = 20;
constexpr uint32_t kQueueLimitMs = 800;
constexpr uint32_t kMaxBandwidth = 400'000;

/// A stretch of the link's life, and the bounds of the mean bandwidth over its second half.
struct Phase {
  uint32_t seconds;
  uint32_t capacity;  ///< Bytes per second.
  uint32_t lossPercent;
  uint32_t atLeast;
  uint32_t atMost;
};

/// A sender that uses all the bandwidth that it is given, a link, and a receiver. A full queue
/// drops packets on UDP, and blocks the sender on TCP.
class Loop : IBandwidthEvaluatorSink {
 public:
  Loop(ConnectionType connection, AdjustmentPolicy policy, uint32_t startTick)
      : m_isTcp(connection == ConnectionType::Tcp),
        m_startTick(startTick),
        m_generator(CreateFeedbackGenerator(0, policy, connection)),
        m_monitor(CreateNetworkMonitor(connection, policy), DestroyNetworkMonitor),
        m_evaluator(CreateBandwidthEvaluator(connection, 0, policy), DestroyBandwidthEvaluator) {
    m_evaluator->SetConfig({.initBandwidth = m_bandwidth, .maxBandwidth = kMaxBandwidth});
    m_evaluator->AddSink(this);
    m_evaluator->AddMonitor(m_monitor.get());
    m_evaluator->EnableProbing(true, startTick);
  }

  /// Answers the mean bandwidth over the second half of the phase.
  uint32_t Run(const Phase& phase) {
    const uint32_t halfMs = phase.seconds * 500;
    uint64_t sum = 0;
    for (uint32_t ms = 0; ms < 2 * halfMs; ++ms, ++m_elapsedMs) {
      Send(phase);
      Receive();
      if (ms >= halfMs) sum += m_bandwidth;
    }
    return static_cast<uint32_t>(sum / halfMs);
  }

 private:
  struct Packet {
    uint16_t sequence;
    uint32_t sentMs;
    uint32_t arrivesMs;
  };

  void OnAdjustment(BandwidthState, uint32_t bandwidth, const NetworkMonitorReport*,
                    IBandwidthEvaluator*) override {
    m_bandwidth = bandwidth;
  }

  void Send(const Phase& phase) {
    for (m_budget += m_bandwidth / 1000.0; m_budget >= kPacketBytes; m_budget -= kPacketBytes) {
      const bool overflows = m_linkFreeMs > m_elapsedMs + kQueueLimitMs;
      if (overflows && m_isTcp) {
        m_monitor->NotifySendBlock();
        continue;
      }
      const uint16_t sequence = m_sequence++;
      m_sentMs.push_back(m_elapsedMs);
      if (overflows || m_random() % 100 < phase.lossPercent) continue;
      m_linkFreeMs =
          std::max<double>(m_linkFreeMs, m_elapsedMs) + 1000.0 * kPacketBytes / phase.capacity;
      m_inFlight.push_back(
          {sequence, m_elapsedMs, static_cast<uint32_t>(m_linkFreeMs) + kOneWayMs});
    }
  }

  void Receive() {
    const uint32_t tick = m_startTick + m_elapsedMs;
    for (; !m_inFlight.empty() && m_inFlight.front().arrivesMs <= m_elapsedMs;
         m_inFlight.pop_front()) {
      const Packet& packet = m_inFlight.front();
      if (!m_generator->OnDataReceived(tick, /*sourceId=*/1, packet.sequence, kPacketBytes,
                                       (m_startTick + packet.sentMs) * 10, tick * 10,
                                       PKT_RECV_NORMAL, /*isMedia=*/true)) {
        continue;
      }
      NetworkMetric metric;
      m_generator->GetNetworkMetricFeedback(tick, &metric);
      while (m_elapsedMs - m_sentMs.front() > 1000) m_sentMs.pop_front();
      metric.pktRate = static_cast<uint32_t>(m_sentMs.size());
      metric.sendRate = metric.pktRate * kPacketBytes;
      metric.rtt = (m_elapsedMs - packet.sentMs + kOneWayMs) * 10;
      m_monitor->OnNetworkMetric(tick + kOneWayMs, &metric);
    }
  }

  const bool m_isTcp;
  const uint32_t m_startTick;
  uint32_t m_elapsedMs = 0;
  uint32_t m_bandwidth = 60'000;
  double m_budget = 0;
  uint16_t m_sequence = 0;
  std::deque<uint32_t> m_sentMs;  ///< Of the packets of the last second.
  std::mt19937 m_random{1};
  double m_linkFreeMs = 0;
  std::deque<Packet> m_inFlight;
  std::unique_ptr<IQoSFeedbackGenerator> m_generator;
  std::unique_ptr<INetworkMonitor, void (*)(INetworkMonitor*)> m_monitor;
  std::unique_ptr<IBandwidthEvaluator, void (*)(IBandwidthEvaluator*)> m_evaluator;
};

TEST(CongestionLoop, FollowsTheCapacityOfTheLinkAtAnyTick) {
  using enum ConnectionType;
  using enum AdjustmentPolicy;
  const std::vector<Phase> changingCapacity = {
      {120, 200'000, 0, 170'000, 220'000},
      {120, 60'000, 0, 51'000, 66'000},
      {400, 1'000'000, 0, kMaxBandwidth, kMaxBandwidth},
  };
  // Loss that is the link's own costs about the 15 % that end the running probe, and no more.
  const std::vector<Phase> lossyLink = {
      {120, 1'000'000, 0, kMaxBandwidth, kMaxBandwidth},
      {120, 1'000'000, 20, 320'000, kMaxBandwidth},
  };
  const struct {
    ConnectionType connection;
    AdjustmentPolicy policy;
    const std::vector<Phase>& phases;
  } cases[] = {
      {Udp, BasicHybrid, changingCapacity},    {Udp, LossBased, changingCapacity},
      {Udp, ShiftDowngrade, changingCapacity}, {Udp, DeferDowngrade, changingCapacity},
      {Tcp, ShiftDowngrade, changingCapacity}, {Udp, BasicHybrid, lossyLink},
  };

  for (const auto& c : cases) {
    // The tick wraps, or changes its sign, just as the second phase has begun.
    for (const uint32_t startTick : {1'000'000U, 0U - 122'000, (1U << 31) - 122'000}) {
      Loop loop(c.connection, c.policy, startTick);
      for (const Phase& phase : c.phases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases << " from tick " << startTick
                                        << ", capacity " << phase.capacity);
        const uint32_t bandwidth = loop.Run(phase);
        EXPECT_GE(bandwidth, phase.atLeast);
        EXPECT_LE(bandwidth, phase.atMost);
      }
    }
  }
}

}  // namespace
}  // namespace lumo
