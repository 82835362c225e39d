/*
 * Checks three receive-side statistics: loss over a sliding window, queuing delay, and the loss
 * that remains after recovery. Small helpers feed packets in with an explicit time and sequence
 * number, and the results are compared with figures worked out by hand. Since time is an argument,
 * a test can place its packets exactly on a limit, one step past it, or across the wrap of a
 * counter. Packets must be fed in the order in which they are meant to arrive, because the
 * statistics build on what came before.
 */
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "measurement/loss_ratio_window.h"
#include "measurement/qdelay_estimator.h"
#include "measurement/residual_loss_record.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

/// Every scenario with times runs once early in a call and once across the wrap of the tick.
constexpr uint32_t kStartsMs[] = {5000, UINT32_MAX - 450};

void Receive(CQosNetworkPacketLossRatio& window, uint32_t nowMs,
             std::initializer_list<uint16_t> sequences) {
  for (const uint16_t sequence : sequences) window.Notify(nowMs, sequence, PKT_RECV_NORMAL);
}

std::pair<int, int> LostAndReceived(const CQosNetworkPacketLossRatio& window) {
  uint32_t lost = 0, received = 0;
  window.GetTotalLoss(lost, received);
  return {lost, received};
}

TEST(LossRatioWindow, CountsTheGapsInTheSequence) {
  const struct {
    std::initializer_list<uint16_t> sequences;
    int lost, received;
  } cases[] = {
      {{10}, 0, 1},      {{65534, 65535, 0, 2}, 1, 4}, {{1, 3, 2}, 0, 3},
      {{1, 1, 1}, 0, 3}, {{0, 32768}, 32767, 2},       {{32768, 0}, 0, 2},
  };
  // In the second case 1 is missing across the wrap of the sequence; in the third the late 2 takes
  // back the loss that 3 had caused. Repeats count as received. 0 and 32768 are exactly half the
  // range apart, so the larger value is taken as the newer: 0 to 32768 loses 32767, the reverse
  // loses none.
  for (const auto& c : cases) {
    CQosNetworkPacketLossRatio window;
    // A recovered packet must leave no base behind: if 7 did, the first case would count 8 and 9
    // as lost before 10.
    window.Notify(0, 7, PKT_RECV_FEC);
    Receive(window, 0, c.sequences);
    window.Notify(0, 9, PKT_RECV_RTX);
    EXPECT_EQ(LostAndReceived(window), std::pair(c.lost, c.received));
    EXPECT_FLOAT_EQ(window.GetLossRate(0, 1000), 1.0f * c.lost / (c.lost + c.received));
  }
}

TEST(LossRatioWindow, WeighsOlderPeriodsDown) {
  for (const uint32_t startMs : kStartsMs) {
    CQosNetworkPacketLossRatio window;
    // The three batches lose 7, 2 and 1 packets and receive 2, 2 and 3, which makes the totals 10
    // and 7.
    Receive(window, startMs, {1, 9});
    Receive(window, startMs + 200, {10, 13});
    Receive(window, startMs + 800, {14, 15, 17});

    float lost = 0, received = 0;
    // The oldest batch has left the 1000 ms window. The return value is unweighted, 3 lost and 5
    // received, while the two sums weigh the middle batch by 2 / 6.5 = 0.3077.
    EXPECT_EQ(window.GetAvgLossStat(startMs + 1100, lost, received, 1000), 8);
    EXPECT_NEAR(lost, 1 + 2 * 0.3077, 1e-3);
    EXPECT_NEAR(received, 3 + 2 * 0.3077, 1e-3);
    EXPECT_EQ(LostAndReceived(window), std::pair(10, 7));
    // The last packet is 10001 ms old here, so nothing is left to rate although the window asked
    // for is 60 seconds.
    EXPECT_EQ(window.GetLossRate(startMs + 10'801, 60'000), 0);
  }
}

TEST(LossRatioWindow, WeighsInDoublePrecision) {
  // A window of 1000 ms spans 11 periods; the weight falls from the sixth on by 1 / 6.5.
  const struct {
    uint32_t ageMs;
    std::initializer_list<uint16_t> sequences;
    float received;
  } cases[] = {
      {550, {1, 2, 3, 4, 5}, static_cast<float>(5 * (1 - 1.5 / 6.5))},
      {650, {1}, static_cast<float>(1 - 2.5 / 6.5)},
  };
  for (const uint32_t startMs : kStartsMs) {
    for (const auto& c : cases) {
      CQosNetworkPacketLossRatio window;
      Receive(window, startMs, c.sequences);
      float lost = 0, received = 0;
      window.GetAvgLossStat(startMs + c.ageMs, lost, received, 1000);
      // The exact comparison tells a sum kept in double and narrowed once from one rounded to
      // float on the way; five packets at 550 ms come to about 3.846.
      EXPECT_EQ(received, c.received) << c.ageMs;
    }
  }
}

TEST(LossRatioWindow, KeepsItsTotalsWhenTheRingHasGoneRound) {
  CQosNetworkPacketLossRatio window;
  // Steps of 101 ms put the packets in separate periods, and the doubled sequence leaves one
  // number missing between neighbours: 249 gaps for 250 packets.
  for (uint16_t i = 0; i < 250; ++i) window.Notify(i * 101U, i * 2, PKT_RECV_NORMAL);
  EXPECT_EQ(LostAndReceived(window), std::pair(249, 250));
  float lost = 0, received = 0;
  // 200 is one lost and one received for 100 periods, so this figure is limited to what the ring
  // still holds while the totals go on counting.
  EXPECT_EQ(window.GetAvgLossStat(249 * 101, lost, received, 60'000), 200);
}

TEST(LossRatioWindow, StartsOverWhenTimeJumps) {
  for (const int32_t jumpMs : {-1, 10'001}) {
    const test::TraceCapture trace(ZU_TRACE_WARNING);
    CQosNetworkPacketLossRatio window;
    Receive(window, 1000, {1, 5});
    // Exactly 10000 ms after the batch before is still accepted; the jumps that start over are one
    // millisecond back and 10001 ms forward.
    Receive(window, 11'000, {9});
    EXPECT_EQ(LostAndReceived(window), std::pair(6, 3));
    Receive(window, 11'000 + jumpMs, {500});
    EXPECT_EQ(LostAndReceived(window), std::pair(0, 1));
    EXPECT_EQ(window.GetLossRate(11'000 + jumpMs, 20'000), 0);
    EXPECT_EQ(trace.Count("time rollback or skip, seq = 500"), 1U);
  }
}

TEST(LossRatioWindow, MeasuresThePacketRateOverTheLastSecond) {
  for (const uint32_t startMs : kStartsMs) {
    CQosNetworkPacketLossRatio window;
    Receive(window, startMs, {65000, 65500});
    EXPECT_EQ(window.GetPacketRate(), 0U);
    Receive(window, startMs + 200, {100});
    Receive(window, startMs + 1200, {101});
    // From 65500 to 100 across the wrap is 65536 - 65500 + 100 = 136.
    EXPECT_EQ(window.GetPacketRate(), 136U);
  }
}

void Delay(CNetworkQDelay& estimator, uint32_t nowMs, uint32_t delay, int packets = 1) {
  for (int i = 0; i < packets; ++i) estimator.Notify(nowMs, 7000, 7000 + delay, false);
}

TEST(QueuingDelay, AveragesTheDelayAboveTheSmallestWhateverTheClockOffset) {
  // The second offset makes the raw differences straddle zero (100 gives -10, 120 gives 10), the
  // third makes them straddle the largest signed value. The smallest must therefore be found by
  // wrapping differences, not by plain comparison.
  for (const uint32_t offset : {0U, 0U - 110, 0x7FFFFFFFU - 110}) {
    CNetworkQDelay estimator;
    EXPECT_EQ(estimator.GetQDelay(), 0U);
    for (const uint32_t delay : {100, 120, 90, 150}) Delay(estimator, 0, offset + delay);
    EXPECT_EQ(estimator.GetQDelay(), (0 + 20 + 0 + 60) / 4U) << offset;
  }
}

TEST(QueuingDelay, BecomesAMovingAverageAfterAHundredPackets) {
  CNetworkQDelay estimator;
  Delay(estimator, 0, 0);
  // Drops the average but keeps the base of 0, so the delays that follow count in full.
  estimator.ClearAverage();
  Delay(estimator, 0, 50, 100);
  Delay(estimator, 0, 100);
  // After 100 packets a new one weighs 1/50: 50 + (100 - 50) / 50 = 51, then 51 + (5051 - 51) / 50
  // = 151.
  EXPECT_EQ(estimator.GetQDelay(), 51U);
  Delay(estimator, 0, 5051);
  EXPECT_EQ(estimator.GetQDelay(), 151U);

  estimator.ClearAverage();
  // Three such delays add up to 6,000,000,000, more than 32 bits hold, so the sum needs a wider
  // type.
  Delay(estimator, 0, 2'000'000'000, 3);
  EXPECT_EQ(estimator.GetQDelay(), 2'000'000'000U);
}

TEST(QueuingDelay, ForgetsItsBaseAfterTwoPeriodsOrWhenAsked) {
  for (const uint32_t startMs : kStartsMs) {
    const struct {
      // At 120000 the base 100 of the first minute is gone and 300, the smallest of the second,
      // takes over: 500 - 300 = 200. At 180000 the base is 500, and at 240000 the packet is itself
      // the smallest.
      uint32_t ms, delay, qdelay;
    } packets[] = {{0, 100, 0},         {60'000, 400, 300},  {119'999, 300, 200},
                   {120'000, 500, 200}, {180'000, 600, 100}, {240'000, 50, 0}};
    CNetworkQDelay estimator;
    for (const auto& packet : packets) {
      estimator.ClearAverage();
      Delay(estimator, startMs + packet.ms, packet.delay);
      EXPECT_EQ(estimator.GetQDelay(), packet.qdelay) << packet.ms;
    }
    // The base is 50, so this delay is exactly 100000 above it and is accepted; one more is
    // refused unless the last argument is true.
    EXPECT_TRUE(estimator.Notify(startMs + 240'000, 0, 100'050, false));
    EXPECT_FALSE(estimator.Notify(startMs + 240'000, 0, 100'051, false));
    EXPECT_TRUE(estimator.Notify(startMs + 240'000, 0, 100'051, true));
  }
}

class ResidualLoss : public testing::Test {
 protected:
  void Receive(uint32_t nowMs, std::initializer_list<uint16_t> sequences,
               PacketRecvType type = PKT_RECV_NORMAL) {
    for (const uint16_t sequence : sequences) m_record.Record(sequence, nowMs, type);
  }

  ResidualLossStat Stat(uint32_t nowMs) {
    ResidualLossStat stat;
    // With a wait of 500 ms and a window of 1000, a packet is counted while its age is above 500
    // and at most 1500 ms.
    m_record.GetStat(nowMs, 1000, stat);
    return stat;
  }

  /// One packet each millisecond, numbered by its time, with the statistics read as they go.
  void ReceiveCleanStream(uint16_t lastMs) {
    for (uint16_t ms = 1; ms <= lastMs; ++ms) {
      Receive(ms, {ms});
      if (ms % 250 == 0) Stat(ms);
    }
  }

  CNetworkPacketLossRatioStatis m_record{500, 1024};
};

TEST_F(ResidualLoss, TellsRecoveredPacketsFromLostOnes) {
  for (const uint32_t startMs : {5000U, 0x7FFFFF00U}) {
    m_record = {500, 1024};
    // The jump from 65535 to 6 opens records for 0 to 5, dated now. What follows fills them: 5
    // comes by FEC and then normally, which changes its type and counts as a duplicate, and 3 at
    // 500 ms is just in time.
    Receive(startMs, {65534, 65535, 6});
    Receive(startMs + 100, {0, 5}, PKT_RECV_FEC);
    Receive(startMs + 200, {1, 0}, PKT_RECV_RTX);
    Receive(startMs + 300, {2}, PKT_RECV_FEC_OVER_RTX);
    Receive(startMs + 400, {5});
    Receive(startMs + 400, {4}, static_cast<PacketRecvType>(9));
    Receive(startMs + 500, {3}, PKT_RECV_RTX_OVER_FEC);
    // One millisecond past the wait, 4 stays lost and counts as too late. Its earlier copy had an
    // unknown type and went into totalRecorded alone, which is why that is 12 and the other
    // counters add up to 11.
    Receive(startMs + 501, {4}, PKT_RECV_RTX);

    EXPECT_EQ(Stat(startMs + 500).Samples(), 0U);
    const ResidualLossStat stat = Stat(startMs + 1500);
    EXPECT_EQ(stat.arrived, (CountsByRecvType{4, 1, 1, 1, 1}));
    EXPECT_EQ(stat.residualLost, 1U);
    EXPECT_EQ(stat.LostBeforeRecovery(), 5U);
    EXPECT_EQ(Stat(startMs + 1501).Samples(), 0U);

    const ArrivalCounters& counters = m_record.Counters();
    EXPECT_EQ(counters.first, (CountsByRecvType{3, 2, 1, 1, 1}));
    EXPECT_EQ(counters.duplicate, (CountsByRecvType{1, 0, 1, 0, 0}));
    EXPECT_EQ(counters.tooLate, 1U);
    EXPECT_EQ(counters.totalRecorded, 12U);
  }
}

TEST_F(ResidualLoss, TakesAGapForLossUnlessTheStreamStartedOver) {
  const struct {
    uint32_t pauseMs;
    int32_t step;
    // The limits follow from 1024 records: a step of 2047 ahead or 1023 back is a gap, 2048 ahead
    // or 1024 back a new start. A pause of 3000 ms also makes a new start.
    uint32_t lost;
  } cases[] = {{0, 2047, 2046}, {0, 2048, 0}, {0, -1023, 1022},
               {0, -1024, 0},   {2999, 5, 4}, {3000, 5, 0}};
  for (const uint32_t startMs : kStartsMs) {
    for (const auto& c : cases) {
      m_record = {500, 1024};
      Receive(startMs - c.pauseMs + 2000, {100});
      Receive(startMs + 2000, {static_cast<uint16_t>(100 + c.step)});
      EXPECT_EQ(Stat(startMs + 2501).residualLost, c.lost) << c.pauseMs << " ms, " << c.step;
    }
  }
}

TEST_F(ResidualLoss, CountsAPacketWhoseRecordIsGoneAsTooLate) {
  for (const uint16_t age : {1100, 1600, 2500}) {
    m_record = {500, 1024};
    ReceiveCleanStream(3000);
    // These ages exceed the 1024 records kept, so the old packet finds no record. The stream must
    // go on at 3001 as if it had not come.
    Receive(3000, {static_cast<uint16_t>(3000 - age), 3001});
    const ResidualLossStat stat = Stat(3501);
    EXPECT_EQ(stat.residualLost, 0U) << age;
    // Packets 2001 to 3000 plus 3001, which also arrived at 3000.
    EXPECT_EQ(stat.Samples(), 1001U) << age;
    EXPECT_EQ(m_record.Counters().tooLate, 1U) << age;
  }
}

TEST_F(ResidualLoss, TakesABurstOfStragglersForNeitherLossNorARestart) {
  m_record = {500, 4000};
  ReceiveCleanStream(8000);
  // The three consecutive numbers lie 6000 behind, beyond the 4000 records, and could look like a
  // sender starting over.
  Receive(8000, {2000, 2001, 2002}, PKT_RECV_RTX);
  Receive(8000, {8001});
  const ResidualLossStat stat = Stat(8501);
  EXPECT_EQ(stat.residualLost, 0U);
  EXPECT_EQ(stat.Samples(), 1001U);
  EXPECT_EQ(m_record.Counters().tooLate, 3U);
}

TEST_F(ResidualLoss, TellsAStragglerFromARecoveredPacketAfterEveryRecordIsGone) {
  ReceiveCleanStream(700);
  EXPECT_EQ(Stat(2500).Samples(), 0U);
  // No record is left, yet 100 and 700 must still be known as old, while 703 opens the gap of 701
  // and 702. FEC then brings 701, and 702 stays lost.
  Receive(2500, {100, 703, 700});
  Receive(2500, {701}, PKT_RECV_FEC);
  const ResidualLossStat stat = Stat(3001);
  EXPECT_EQ(stat.arrived, (CountsByRecvType{1, 1, 0, 0, 0}));
  EXPECT_EQ(stat.residualLost, 1U);
  EXPECT_EQ(m_record.Counters().tooLate, 2U);
}

TEST_F(ResidualLoss, FollowsASenderThatStartsOverAtAnEarlierNumber) {
  for (const uint16_t first : {10, 3500}) {
    m_record = {500, 1024};
    ReceiveCleanStream(5000);
    // This is 2999 ms after the last packet of the stream and the next ones are 3000 ms after it,
    // so the restart falls right at the pause limit. The missing packet is first + 2.
    Receive(7999, {first});
    Receive(8000, {static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 3)});
    const ResidualLossStat stat = Stat(8501);
    EXPECT_EQ(stat.Samples(), 3U) << first;
    EXPECT_EQ(stat.residualLost, 1U) << first;
  }
}

TEST_F(ResidualLoss, HoldsItsMaximumToWhatCanWork) {
  // Zero is raised to 1, and the largest value is cut to 16384, a quarter of the 65536 sequence
  // numbers. The 70000 packets pass the wrap, so numbers used again must count as first arrivals.
  for (const auto& [maxRecords, kept] : {std::pair{0U, 1U}, {3U, 3U}, {UINT32_MAX, 16384U}}) {
    m_record = {500, maxRecords};
    for (uint32_t i = 0; i < 70'000; ++i) Receive(1000, {static_cast<uint16_t>(i)});
    EXPECT_EQ(Stat(1501).Samples(), kept);
    EXPECT_EQ(m_record.Counters().first[PKT_RECV_NORMAL], 70'000U);
  }
}

}  // namespace
}  // namespace lumo
