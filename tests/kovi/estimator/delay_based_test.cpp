/*
 * Checks the delay-based side of bandwidth estimation, from its helpers up to the whole estimator.
 * The first tests drive the rate counters, the offset tracker and the estimate cap alone, so that
 * a failure in the long simulation can be narrowed down. BwScout is then fed sent packets and
 * their feedback, and its estimates and delays are read back. Each call is handed its time in
 * nanoseconds by the test, so the results do not depend on the speed of the machine.
 */
#include <gmock/gmock.h>

#include "kovi/estimator/bw_scout.h"
#include "support/trace_capture.h"

namespace bwe {
namespace {

using koviv2::RateWindow;
using testing::FieldsAre;
using testing::Optional;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kSecond = 1000 * kMs;

/// The bytes of 8 ms are as many as the kbit/s.
RateWindow steadyWindow(uint32_t kbps, uint64_t fromMs, uint64_t toMs) {
  RateWindow window(50);
  for (uint64_t ms = fromMs; ms <= toMs; ms += 8) window.add(ms * kMs, kbps);
  return window;
}

TEST(RateWindow, SpreadsItsBytesOverTheirSpanButAtLeastHalfTheWindow) {
  RateWindow window(50);
  EXPECT_EQ(window.getRate(kSecond, kSecond), 0U);
  window.add(kSecond, 1000);
  // The only packet has just arrived, so its 8000 bits are spread over half the window, 500 ms,
  // which makes 16 kbit/s.
  EXPECT_EQ(window.getRate(kSecond, kSecond), 16U);
  // After 790 ms the real span is longer than that half: 8000 / 790 is 10.1, cut to 10.
  EXPECT_EQ(window.getRate(1790 * kMs, kSecond), 10U);
  EXPECT_EQ(window.getRate(2091 * kMs, kSecond), 0U);
  EXPECT_EQ(window.getRate(990 * kMs, 0), 0U);

  EXPECT_EQ(steadyWindow(2000, 1000, 9000).getLastRate(kSecond), 2000U);
}

TEST(RateAccumulator, LeavesOutTheFirstAmountAndForgetsItsPast) {
  RateAccumulator accumulator;
  accumulator.accumulate(kSecond, 5000);
  EXPECT_EQ(accumulator.rate(kSecond), 0);
  accumulator.accumulate(1100 * kMs, 999);
  // The first 5000 bytes only start the clock. The rate is 80 exactly, where 999 bytes over 100 ms
  // alone would make 79.92.
  EXPECT_DOUBLE_EQ(accumulator.rate(1100 * kMs), 80);
  EXPECT_DOUBLE_EQ(accumulator.rate(2700 * kMs), 40);
  accumulator.accumulate(1800 * kMs, 7000);
  // The 7999 bytes counted in the 800 ms since the start make about 80 kbit/s. The span is then
  // cut to 200 ms while the rate stays, so the amount kept has to shrink with it.
  EXPECT_EQ(accumulator.spanNs(), 200 * int64_t{kMs});
  EXPECT_DOUBLE_EQ(accumulator.rate(1800 * kMs), 80);
}

TEST(OffsetTracker, TellsAStepOfTheBaseDelayFromAGrowingQueue) {
  const struct {
    const char* what;
    uint64_t riseMs, risePackets, waverEvery;
    uint32_t shifts;
  } cases[] = {{"a step", 40, 1, 1, 1},
               {"too small", 4, 1, 1, 0},
               {"a slow rise", 40, 200, 1, 0},
               {"wavers far more often than before", 40, 1, 4, 0}};
  for (const auto& c : cases) {
    OffsetTracker tracker({});
    constexpr uint64_t kStepAt = 1000;
    for (uint64_t i = 0; i < 2 * kStepAt; ++i) {
      // The delay wavers between 20 and 21 ms, changing every waverEvery packets in the first half
      // and with each packet in the second.
      const uint64_t period = i < kStepAt ? c.waverEvery : 1;
      // Before the step the unsigned subtraction can wrap to a huge number, and min would then
      // pick the full rise. In the slow rise, packet 1000 gets 1/200 of 40 ms, which is 0.2 ms.
      const uint64_t risen = i < kStepAt ? 0 : std::min(i - kStepAt + 1, c.risePackets);
      const uint64_t delayNs = (20 + i / period % 2) * kMs + c.riseMs * kMs * risen / c.risePackets;
      tracker.onPacket(i * kMs, i * kMs + delayNs, 0, 1000);
    }
    EXPECT_EQ(tracker.shiftCount(), c.shifts) << c.what;
    // Only a detected shift moves the expected base, from 20 to 60 ms. In the other cases it stays
    // at 20, although the later delays are higher.
    const auto baseNs = static_cast<int64_t>((20 + c.shifts * c.riseMs) * kMs);
    EXPECT_EQ(tracker.getOffset(1000), baseNs - 250'000) << c.what;
  }
}

TEST(EstimateCap, MergesCloseSamplesAndLetsThemExpire) {
  const RateWindow idle(1);
  EstimateCap cap({});
  EXPECT_EQ(cap.updateGain(0, 1000, idle, idle), 150'000);
  cap.addRateSample(0, 800.5);
  cap.addRateSample(100 * kMs, 1000);
  // The two samples lie 100 ms apart and count as one. The lower, 800.5, holds and comes out in
  // whole kbit/s.
  EXPECT_EQ(cap.updateGain(200 * kMs, 1000, idle, idle), 800);
  cap.addRateSample(350 * kMs, 10);
  // The sample of 10 has been raised to 150. Taken at 350 ms, it is young for 15 s, up to but not
  // including 15,350 ms.
  EXPECT_THAT(cap.youngRate(15'349 * kMs), Optional(150));
  EXPECT_EQ(cap.youngRate(15'350 * kMs), std::nullopt);
  EXPECT_EQ(cap.updateGain(400 * kMs, 1000, idle, idle), 300);
  // Now 30 s have passed since the last sample, and the cap is back at the value it has without
  // samples.
  EXPECT_EQ(cap.updateGain(30'350 * kMs, 1000, idle, idle), 150'000);
}

TEST(EstimateCap, GrowsByHowMuchIsSentAndHowMuchArrives) {
  const struct {
    uint32_t sendKbps, receiveKbps;
    // The cap starts from a sample of 1000. With 1000 sent and received it grows by 50, but with
    // only 900 received it stays. At 3000 it is lifted to 150,000, at 6000 it stays again.
    double capKbps;
  } cases[] = {{800, 800, 1100},   {1000, 1000, 1050}, {1000, 900, 1000},    {6000, 6000, 1000},
               {1200, 1200, 1100}, {1300, 1300, 1250}, {3000, 3000, 150'000}};
  for (const auto& c : cases) {
    EstimateCap cap({});
    cap.addRateSample(kSecond, 1000);
    EXPECT_DOUBLE_EQ(cap.updateGain(3 * kSecond, 5000, steadyWindow(c.sendKbps, 0, 3000),
                                    steadyWindow(c.receiveKbps, 0, 3000)),
                     c.capKbps)
        << c.sendKbps << " sent, " << c.receiveKbps << " received";
  }
}

// The phases share one scout, link and clock, so each starts with the state and the queue that the
// one before left behind. A change to one phase can alter the expected values of all that follow.
TEST(BwScout, FollowsAPathThroughItsChanges) {
  // Bursts of four packets at a fixed rate, through a queue without limit. The expected values were
  // worked out with a separate model of the algorithm.
  const struct {
    const char* what;
    uint64_t sendKbps, linkKbps, baseMs, seconds;
    Estimates estimates;
    double queueMs, excessMs, offsetMs;
    // Counted since the start: the longer route adds the one shift, and the shorter route at the
    // end is followed without another.
    uint32_t shifts;
  } phases[] = {
      {"ramps up", 2000, 4000, 20, 10, {3678, 3678}, 10.16, -0.28, -2.86, 0},
      {"the link narrows", 2000, 1500, 20, 1, {1199, 1199}, 362.65, 240.46, -6.65, 0},
      {"the queue drains", 500, 1500, 20, 1, {1307, 1307}, 31.00, 1.62, -7.60, 0},
      {"capped after congestion", 1400, 8000, 20, 3, {1798, 1483}, 5.79, -1.21, -3.19, 0},
      {"the cap grows", 1400, 8000, 20, 15, {3738, 1483}, 5.19, -0.46, -2.99, 0},
      {"a longer route", 1400, 8000, 60, 8, {5026, 1483}, 7.09, -0.55, 35.21, 1},
      {"a severe queue", 3000, 400, 60, 1, {319, 319}, 6588.97, 1733.76, 34.33, 1},
      {"recovers", 200, 8000, 60, 10, {798, 599}, 8.22, -10.08, 34.18, 1},
      {"outgrows the sample", 3000, 8000, 60, 10, {4930, 4930}, 7.33, -0.46, 35.17, 1},
      {"a shorter route", 3000, 8000, 10, 70, {7076, 7076}, 5.08, -0.35, -12.88, 1},
  };
  const lumo::test::TraceCapture trace;
  BwScout scout({});
  uint64_t sendNs = 10 * kSecond;
  uint64_t linkFreeNs = 0;
  uint64_t packets = 0;
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.what);
    // sendNs moves only after each fourth packet, so a burst shares one send time and a phase ends
    // only on a whole burst.
    for (const uint64_t endNs = sendNs + phase.seconds * kSecond; sendNs < endNs;) {
      scout.onPacketSent(1200, sendNs);
      // A packet waits until the link is free and then takes 9600 / linkKbps ms, 2.4 ms at 4000
      // kbit/s. One second at 3000 kbit/s into a link of 400 leaves about 6.5 s of queue.
      linkFreeNs = std::max(linkFreeNs, sendNs) + 9600 * kMs / phase.linkKbps;
      // The last term is a repeatable jitter of 0 to 0.4 ms; the first packet gets 7 % 5 = 2 steps
      // of 0.1 ms. The fastest link takes 1.2 ms for a packet, so jitter alone never swaps two.
      const uint64_t receiveNs = linkFreeNs + phase.baseMs * kMs + ++packets * 7 % 5 * 100'000;
      scout.onPacketFeedback(1200, sendNs, receiveNs, static_cast<int64_t>(receiveNs - sendNs));
      if (packets % 4 == 0) sendNs += 4 * 9600 * kMs / phase.sendKbps;
    }
    const BwScout::Statistics statistics = scout.getEstimatesForStatistics(sendNs);
    EXPECT_THAT(statistics.estimates,
                FieldsAre(phase.estimates.estimateKbps, phase.estimates.stableKbps));
    EXPECT_NEAR(scout.getQueueDelay(), phase.queueMs, 0.01);
    EXPECT_NEAR(scout.getExcessDelay(), phase.excessMs, 0.01);
    EXPECT_NEAR(scout.getOffset(), phase.offsetMs, 0.01);
    EXPECT_EQ(statistics.baseDelayShifts, phase.shifts);
  }
  EXPECT_TRUE(trace.Has("kbps susrate:"));
}

TEST(BwScout, StartsAtItsStartRateAndFadesOnlyAfterAPacket) {
  EXPECT_EQ(BwScout({.startRateKbps = 0}).getEstimate(0), 150);
  BwScout scout({.startRateKbps = 4000});
  EXPECT_THAT(scout.getEstimates(900 * kSecond), FieldsAre(4000, 4000));

  scout.onPacketFeedback(1000, kSecond, 900 * kSecond, 899 * kSecond);
  EXPECT_NEAR(scout.getExcessDelay(), 0.25, 0.001);
  EXPECT_EQ(scout.setEstimate(100), 150U);
  EXPECT_EQ(scout.setEstimate(2000), 2000U);
  EXPECT_DOUBLE_EQ(scout.getEstimate(905 * kSecond), 2000);
  // After 5 s the estimate was still whole. After 10 s it is divided by the seconds since the
  // packet: 2000 / 10.
  EXPECT_DOUBLE_EQ(scout.getEstimate(910 * kSecond), 200);
  // 196 × 10^9 / (49 × 10^9) is 4 exactly, which the division of the product keeps.
  scout.setEstimate(196);
  EXPECT_EQ(scout.getEstimate(949 * kSecond), 4.0);
  scout.setEstimate(2000);
  // 2000 / 90 is about 22, but getEstimates does not go below 150, unlike getEstimate, which gave
  // 4 above.
  EXPECT_THAT(scout.getEstimates(990 * kSecond), FieldsAre(150, 150));
}

TEST(BwScout, DropsTowardTheWholeLeastEstimateWhenTheNewestDelayIsSevere) {
  // The packet meets 8.25 ms of delay where its 8000 bits at 1000 kbit/s lead to 8 ms, and the
  // newest one-way delay lies a second above the base. The receive window reads 16 kbit/s, so the
  // target is the least estimate in whole kbit/s, 150, taken with the largest gain, 0.03.
  BwScout scout({.minEstimateKbps = 150.5, .startRateKbps = 1000});
  scout.onPacketFeedback(1000, kSecond, 2 * kSecond, 2 * static_cast<int64_t>(kSecond));
  EXPECT_NEAR(scout.getQueueDelay(), 8.25, 1e-9);
  // 1000 − 0.03 × (1000 − 150) is 974.5; a least estimate of 150.5 would have led to 974.515.
  EXPECT_DOUBLE_EQ(scout.getEstimate(2 * kSecond), 974.5);
}

TEST(BwScout, CountsAReorderedPacketOnlyTowardTheReceiveRate) {
  BwScout scout({});
  scout.onPacketFeedback(1000, kSecond, 2 * kSecond, kSecond);
  scout.onBytesSent(500);
  const double estimateKbps = scout.getEstimate(2 * kSecond);
  const BwScout::Delays delays = scout.getDelays();
  scout.onPacketFeedback(1000, 1500 * kMs, 2 * kSecond - 1, kSecond);
  EXPECT_THAT(scout.getDelays(), FieldsAre(delays.queueMs, delays.excessMs, delays.offsetMs));
  EXPECT_EQ(scout.getEstimate(2 * kSecond), estimateKbps);
  // These are the 1000 bytes of the first packet and the 500 sent. The second packet shows only in
  // the receive rate: 2000 bytes over 500 ms are 32 kbit/s.
  EXPECT_EQ(scout.getPendingBytes(), 1500U);
  EXPECT_EQ(scout.getReceiveRate(2 * kSecond), 32);
}

}  // namespace
}  // namespace bwe
