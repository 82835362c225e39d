// A sender that follows its estimate, a drop-tail link, and a receiver with the feedback generator.

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kovi/estimator/bandwidth_estimator_impl.h"
#include "kovi/estimator/twcc_feedback_generator_impl.h"

namespace koviv2 {
namespace {

// The state of the link during a phase. `delayMs` applies in each direction, so the round trip
// takes at least 50 ms by default.
struct Link {
  uint32_t kbps;
  uint32_t lossPercent = 0;
  uint32_t delayMs = 25;
  uint32_t feedbackLossPercent = 0;
};

/// Means over a stretch of the call.
struct Outcome {
  double estimateKbps = 0;
  double queueMs = 0;
  double loss = 0;
};

// Simulates the call in steps of 1 ms. Each step sends what the current rate allows, delivers what
// is due to the receiver, and returns feedback that sets the rate for the steps after it. Clock,
// queue and estimator carry over between runs, so a later run meets the state that an earlier one
// left.
class Call {
 public:
  /// The streams share one series of sequence numbers, and each is given all the feedback.
  explicit Call(const BandwidthEstimatorSettings& settings, uint32_t streams = 1)
      : m_estimator(BandwidthEstimatorImpl::create(settings)), m_streams(streams) {}

  Outcome run(const Link& link, uint32_t seconds) {
    Outcome outcome;
    const uint32_t steps = seconds * 1000;
    for (uint32_t step = 0; step < steps; ++step, m_nowUs += 1000) {
      send(link);
      receive(link);
      const EstimatorStatistics statistics = takeFeedback();
      outcome.estimateKbps += static_cast<double>(m_rateKbps) / steps;
      outcome.queueMs += static_cast<double>(queueUs()) / 1000 / steps;
      // The loss fraction comes in 256ths; dividing by the number of steps builds up the mean.
      outcome.loss += statistics.lossFraction / 256.0 / steps;
    }
    return outcome;
  }

  const EstimatorStatistics& statistics() const { return m_statistics; }

 private:
  static constexpr uint16_t kPacketSize = 1200;
  static constexpr uint32_t kPacketBits = kPacketSize * 8;
  static constexpr uint32_t kBurst = 4;
  static constexpr uint64_t kBufferUs = 300'000;
  // Puts the receiver's clock far from the sender's, so that only differences between receive
  // times can be of use.
  static constexpr uint64_t kReceiverClockUs = 987'654'321'000;

  struct Packet {
    uint64_t dueUs;
    uint16_t sequence;
  };
  struct Feedback {
    uint64_t dueUs;
    std::vector<uint8_t> bytes;
  };

  bool happens(uint32_t percent) { return m_random() % 100 < percent; }
  // When the link has been idle, its free time lies in the past; taking the later of the two gives
  // 0 instead of an unsigned wrap.
  uint64_t queueUs() const { return std::max(m_linkFreeUs, m_nowUs) - m_nowUs; }

  void send(const Link& link) {
    // A rate in kbit/s is also the number of bits per ms step. A burst costs 4 x 9600 = 38,400
    // bits, so at 300 kbit/s one leaves every 128 ms. Unused credit is kept.
    for (m_creditBits += m_rateKbps; m_creditBits >= kBurst * kPacketBits;) {
      m_creditBits -= kBurst * kPacketBits;
      for (uint32_t i = 0; i < kBurst; ++i) {
        const auto sequence = static_cast<uint16_t>(m_estimator->nextTransportSequenceNumber());
        // Reported as sent before its fate is decided, so that the estimator can notice the
        // packets dropped below.
        m_estimator->onTwccPacketSent(i % m_streams, m_nowUs, kPacketSize, sequence, 0, 0);
        if (queueUs() > kBufferUs || happens(link.lossPercent)) continue;
        // The packet starts when the queue ahead of it is done, and occupies the link for its own
        // time: 9600 bits take 4800 µs at 2000 kbit/s.
        m_linkFreeUs = m_nowUs + queueUs() + kPacketBits * 1000 / link.kbps;
        m_packets.push_back({m_linkFreeUs + link.delayMs * 1000, sequence});
      }
    }
  }

  void receive(const Link& link) {
    // Only the front is looked at, so packets must be queued in the order they fall due. They are,
    // as long as the link's delay does not shrink between runs.
    for (; !m_packets.empty() && m_packets.front().dueUs <= m_nowUs; m_packets.pop_front()) {
      const Packet& packet = m_packets.front();
      m_generator->onPacketReceived(packet.dueUs + kReceiverClockUs, packet.sequence, 0);
    }
    const uint64_t nowUs = m_nowUs + kReceiverClockUs;
    if (m_generator->timeUntilNextFeedback(nowUs) != 0) return;
    std::vector<uint8_t> bytes(1200);
    bytes.resize(m_generator->buildFeedbackDefault(bytes.data(), bytes.size(), 1, 2,
                                                   m_feedbackCount++, nowUs));
    // Dropped only after it was built and counted, so the gap in the feedback count shows the
    // estimator that a message is missing.
    if (happens(link.feedbackLossPercent)) return;
    m_feedback.push_back({m_nowUs + link.delayMs * 1000, bytes});
  }

  EstimatorStatistics takeFeedback() {
    for (; !m_feedback.empty() && m_feedback.front().dueUs <= m_nowUs; m_feedback.pop_front()) {
      const std::vector<uint8_t>& bytes = m_feedback.front().bytes;
      for (uint32_t id = 0; id < m_streams; ++id) {
        m_estimator->onRtcpFeedback(id, m_nowUs, bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
      // Runs once all the streams have had the message, so that none of them seems to lag behind
      // the others.
      m_estimator->process(m_nowUs);
      m_estimator->getStatistics(m_statistics, m_nowUs);
      // The sender follows the estimate at once; until the first feedback it keeps the starting
      // 300 kbit/s.
      m_rateKbps = m_statistics.estimateKbps;
    }
    return m_statistics;
  }

  std::unique_ptr<BandwidthEstimator> m_estimator;
  std::unique_ptr<TwccFeedbackGenerator> m_generator =
      kovi::TwccFeedbackGeneratorImpl::create(1024);
  uint32_t m_streams;
  std::mt19937 m_random{1};
  uint64_t m_nowUs = 100'000'000;
  uint32_t m_rateKbps = 300;
  uint32_t m_creditBits = 0;
  uint64_t m_linkFreeUs = 0;
  uint8_t m_feedbackCount = 0;
  std::deque<Packet> m_packets;
  std::deque<Feedback> m_feedback;
  EstimatorStatistics m_statistics;
};

/// The call gets `settleSeconds` to adapt to the link, and is then measured for 20 s.
struct Phase {
  Link link;
  uint32_t settleSeconds;
  // Bounds for the mean of the estimate over the measured 20 s, not for its peaks.
  double minKbps, maxKbps;
  double maxQueueMs = 60;
};

TEST(ClosedLoop, FollowsTheLink) {
  constexpr BandwidthEstimatorSettings kDelayBased{.estimatorEnabled = 1};
  constexpr BandwidthEstimatorSettings kWithLoss{
      .estimatorEnabled = 1, .lbeEnabled = 1, .constRtt = 1000};
  // Most bounds are 85% and 101% of the link's rate, such as 425 and 505 for 500. With 5% unheeded
  // loss the upper one is higher, because those packets never occupy the link: 2000 / 0.95 = 2105
  // kbit/s can be sent without a queue. The 290 ms allowed after the drop is close to the 300 ms
  // that the buffer holds.
  const struct {
    const char* name;
    BandwidthEstimatorSettings settings;
    uint32_t streams;
    std::vector<Phase> phases;
  } scenarios[] = {
      {"slow link", kDelayBased, 1, {{{500}, 20, 425, 505, 100}}},
      {"fast link", kDelayBased, 1, {{{10'000}, 30, 8500, 10'100}}},
      {"start far too high",
       {.estimatorEnabled = 1, .initialBandwidthKbps = 8000},
       1,
       {{{1000}, 15, 850, 1010}}},
      // The loss stops at once, but the queue that the drop has filled drains only slowly: its
      // excess is too small to start a back-off, and in time the base delay absorbs it.
      {"drop and recovery",
       kDelayBased,
       1,
       {{{3000}, 20, 2550, 3030},
        {{1000}, 5, 800, 1010, 290},
        {{1000}, 180, 850, 1010},
        {{3000}, 40, 2550, 3030}}},
      {"two streams", kWithLoss, 2, {{{2000}, 20, 1700, 2020}}},
      {"lost feedback", kDelayBased, 1, {{{2000, 0, 25, 20}, 30, 1500, 2020}}},
      {"random loss, not heeded", kDelayBased, 1, {{{2000, 5}, 20, 1700, 2130}}},
      // TCP would get 11712 bits / (sqrt(0.1) x 0.1 s) = 370 kbit/s.
      {"random loss, heeded",
       kWithLoss,
       1,
       {{{2000}, 20, 1700, 2020}, {{2000, 10}, 40, 250, 600}, {{2000}, 60, 1700, 2020}}},
  };
  for (const auto& scenario : scenarios) {
    // One call lives through all the phases of its scenario, so each phase starts from the rate
    // and queue of the one before.
    Call call(scenario.settings, scenario.streams);
    for (const Phase& phase : scenario.phases) {
      SCOPED_TRACE(testing::Message()
                   << scenario.name << ", phase " << &phase - &scenario.phases[0]);
      call.run(phase.link, phase.settleSeconds);
      const Outcome outcome = call.run(phase.link, 20);
      EXPECT_GE(outcome.estimateKbps, phase.minKbps);
      EXPECT_LE(outcome.estimateKbps, phase.maxKbps);
      EXPECT_LE(outcome.queueMs, phase.maxQueueMs);
      // The loss seen must match the link's own within 2.5 points, so a sender that keeps
      // overflowing the buffer fails here too.
      EXPECT_NEAR(outcome.loss, phase.link.lossPercent / 100.0, 0.025);
    }
  }
}

}  // namespace
}  // namespace koviv2
