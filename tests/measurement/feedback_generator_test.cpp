#include <random>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lumo/feedback_generator.h>

#include "measurement/early_feedback_checker.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

using testing::ElementsAre;

constexpr uint32_t kPacketBytes = 1000;

/// Times count from shortly before the wrap of the tick.
class FeedbackGenerator : public testing::Test {
 protected:
  static constexpr uint32_t kStartMs = UINT32_MAX - 420;

  struct Packet {
    uint32_t source = 1;
    uint32_t sequence = 0;
    uint32_t delayMs = 20;
    PacketRecvType type = PKT_RECV_NORMAL;
    bool isMedia = true;
  };

  void Create(uint32_t maxItems, ConnectionType connection = ConnectionType::Udp) {
    m_generator = CreateFeedbackGenerator(maxItems, AdjustmentPolicy::BasicHybrid, connection);
  }

  void SetUp() override { Create(0); }

  bool Receive(uint32_t ms, const Packet& packet) {
    return m_generator->OnDataReceived(
        kStartMs + ms, packet.source, static_cast<uint16_t>(packet.sequence), kPacketBytes,
        (ms - packet.delayMs) * 10, ms * 10, packet.type, packet.isMedia);
  }

  NetworkMetric Feedback(uint32_t ms, NetworkMetric metric = {}) {
    m_generator->GetNetworkMetricFeedback(kStartMs + ms, &metric);
    return metric;
  }

  std::pair<int, int> LostAndReceived(uint32_t source) {
    uint32_t lost = 99, received = 99;
    m_generator->GetTotalLossRecord(&lost, &received, source);
    return {lost, received};
  }

  /// When records fall due in 600 ms of packets, whose delay doubles at `climbMs`.
  std::vector<uint32_t> DueTimes(uint32_t climbMs = UINT32_MAX) {
    std::vector<uint32_t> times;
    for (uint32_t ms = 0; ms < 600; ms += 10) {
      const uint32_t delayMs = ms == 0 ? 20 : ms < climbMs ? 21 : 400;
      if (Receive(ms, {.sequence = ms / 10, .delayMs = delayMs})) {
        times.push_back(ms);
        Feedback(ms);
      }
    }
    return times;
  }

  std::unique_ptr<IQoSFeedbackGenerator> m_generator;
};

TEST_F(FeedbackGenerator, AsksForARecordInEveryInterval) {
  EXPECT_THAT(DueTimes(), ElementsAre(0, 250, 500));
  Create(0);
  m_generator->SetFeedbackInterval(200);
  EXPECT_THAT(DueTimes(), ElementsAre(0, 200, 400));
}

TEST_F(FeedbackGenerator, AsksEarlyOnUdpWhenTheDelayClimbs) {
  EXPECT_THAT(DueTimes(260), ElementsAre(0, 250, 310, 370, 430, 490, 550));
  Create(0, ConnectionType::Tcp);
  EXPECT_THAT(DueTimes(260), ElementsAre(0, 250, 500));
}

TEST_F(FeedbackGenerator, ReportsRateDelayAndLossBeforeAndAfterRecovery) {
  // Of every ten packets two are lost, and FEC recovers one of those.
  for (uint32_t i = 0; i <= 300; ++i) {
    if (i % 10 == 3) continue;
    Receive(i * 10, {.sequence = 65'400 + i,
                     .delayMs = i < 200 ? 20U : 50U,
                     .type = i % 10 == 7 ? PKT_RECV_FEC : PKT_RECV_NORMAL});
    if (i == 250) Feedback(2500);
  }

  const NetworkMetric metric = Feedback(3000, {.sendRate = 7, .rtt = 8});
  EXPECT_NEAR(metric.recvRate, 80 * kPacketBytes, 1500);
  EXPECT_EQ(metric.qdelay, 300U);
  EXPECT_NEAR(metric.lossRatio, 0.2, 0.015);
  EXPECT_FLOAT_EQ(metric.mediaLossRatio, 0.2f);
  EXPECT_FLOAT_EQ(metric.residualLossRatio, 0.1f);
  EXPECT_EQ(metric.recvdNormal, 241U);
  EXPECT_EQ(metric.recovByFec, 30U);
  EXPECT_EQ(metric.totalRecorded, 271U);
  EXPECT_EQ(metric.sendRate, 7U);
  EXPECT_EQ(metric.rtt, 8U);
  EXPECT_EQ(Feedback(3000).qdelay, 0U);
}

TEST_F(FeedbackGenerator, SumsEachCounterOverTheMediaSources) {
  m_generator->SetObserveInterval(100);
  for (const uint32_t source : {1, 2}) {
    uint32_t sequence = 0;
    for (int type = PKT_RECV_NORMAL; type <= PKT_RECV_RTX_OVER_FEC; ++type) {
      Packet packet{.source = source, .type = static_cast<PacketRecvType>(type)};
      for (int i = 0; i < 1 + type; ++i) packet.sequence = ++sequence, Receive(3000, packet);
      for (int i = 0; i < 6 + type; ++i) Receive(3000, packet);
    }
  }
  Receive(3101, {.sequence = 1});

  const NetworkMetric m = Feedback(3101);
  EXPECT_THAT((std::vector{m.recvdNormal, m.recovByFec, m.recovByRtx, m.recovByFecOverRtx,
                           m.recovByRtxOverFec, m.dupNormal, m.dupFec, m.dupRtx, m.dupFecOverRtx,
                           m.dupRtxOverFec, m.tooLate, m.totalRecorded}),
              ElementsAre(2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 1, 111));
}

TEST_F(FeedbackGenerator, LeavesAloneWhatItHasNoPacketsFor) {
  const NetworkMetric before = {.qdelay = 9, .lossRatio = 0.5, .mediaLossRatio = 0.25, .dupFec = 3};
  EXPECT_EQ(Feedback(0, before).lossRatio, 0.5);
  EXPECT_EQ(Feedback(0, before).qdelay, 0U);

  Receive(2000, {.isMedia = false});
  const NetworkMetric after = Feedback(2600, before);
  EXPECT_EQ(after.lossRatio, 0);
  EXPECT_EQ(after.mediaLossRatio, 0.25);
  EXPECT_EQ(after.dupFec, 3U);
}

TEST_F(FeedbackGenerator, LooksFurtherBackForLossWhenPacketsAreFew) {
  Receive(0, {.sequence = 1});
  Receive(0, {.sequence = 12});
  for (uint32_t i = 1; i < 30; ++i) Receive(1200, {.sequence = 12 + i});
  EXPECT_FLOAT_EQ(Feedback(1200).lossRatio, 10.0f / 41);
  Receive(1200, {.sequence = 42});
  EXPECT_EQ(Feedback(1200).lossRatio, 0);
}

TEST_F(FeedbackGenerator, ReportsTheWorstDelayOfTheSourcesThatAreNotIdle) {
  for (const auto& [readMs, qdelay] : {std::pair{4999U, 400U}, {5000U, 100U}}) {
    Create(0);
    for (const uint32_t delayMs : {20, 100}) Receive(0, {.source = 1, .delayMs = delayMs});
    for (const uint32_t delayMs : {20, 40}) Receive(100, {.source = 2, .delayMs = delayMs});
    EXPECT_FALSE(Receive(4000, {.source = 1, .sequence = 1, .type = PKT_RECV_RTX}));
    EXPECT_EQ(Feedback(readMs).qdelay, qdelay);
  }
}

TEST_F(FeedbackGenerator, AdmitsANewSourceOnlyInPlaceOfAnIdleOne) {
  const test::TraceCapture trace;
  Create(2);
  m_generator->SetLogPrefix("call");
  Receive(0, {.source = 1});
  Receive(100, {.source = 2, .sequence = 1});
  Receive(100, {.source = 2, .sequence = 4});
  EXPECT_FALSE(Receive(4999, {.source = 3}));
  EXPECT_EQ(LostAndReceived(3), std::pair(0, 0));

  EXPECT_TRUE(Receive(5000, {.source = 3}));
  EXPECT_EQ(LostAndReceived(1), std::pair(0, 0));
  EXPECT_EQ(LostAndReceived(2), std::pair(2, 2));
  EXPECT_EQ(LostAndReceived(kAllSources), std::pair(2, 3));

  float lost = 99, received = 99;
  m_generator->GetAvgLossStat(kStartMs + 5000, &lost, &received, 10'000, 2);
  EXPECT_EQ(std::pair(lost, received), std::pair(2.0f, 2.0f));
  m_generator->GetAvgLossStat(kStartMs + 5000, &lost, nullptr, 10'000, 1);
  EXPECT_EQ(lost, 0);

  EXPECT_EQ(trace.Count("m_feedbackItems is full, sourceId=3"), 1U);
  EXPECT_EQ(trace.Count("CreateFeedbackItem, erase, sourceId=1, bMedia=1"), 1U);
  EXPECT_EQ(trace.Count("wrong sourceId"), 3U);
  EXPECT_EQ(trace.Count("call [lumo] "), trace.Count(""));
}

TEST_F(FeedbackGenerator, KeepsItsRatiosInRangeForHostilePackets) {
  std::mt19937 random(1);
  const auto word = [&] { return static_cast<uint32_t>(random()); };
  const auto mostlyBelow = [&](uint32_t limit) {
    return word() % 64 == 0 ? word() : word() % limit;
  };
  Create(UINT32_MAX);
  m_generator->GetNetworkMetricFeedback(0, nullptr);
  m_generator->GetTotalLossRecord(nullptr, nullptr, kAllSources);

  uint32_t ms = 0;
  for (uint32_t i = 0; i < 20'000; ++i) {
    ms += word() % 1000 == 0 ? word() : word() % 20;
    m_generator->SetMaxPacketSize(mostlyBelow(100));
    m_generator->SetObserveInterval(mostlyBelow(600));
    if (!m_generator->OnDataReceived(
            kStartMs + ms, i / 500 + word() % 3, static_cast<uint16_t>(i + mostlyBelow(30)), word(),
            word(), word(), static_cast<PacketRecvType>(mostlyBelow(3)), i % 4 != 0)) {
      continue;
    }
    const NetworkMetric metric = Feedback(ms);
    ASSERT_TRUE(0 <= metric.lossRatio && metric.lossRatio <= 1) << i;
    ASSERT_TRUE(metric.residualLossRatio <= metric.mediaLossRatio && metric.mediaLossRatio <= 1)
        << i;
  }
}

TEST(EarlyFeedbackChecker, NeedsAClimbOfMoreThanOnePacketsTime) {
  const struct {
    uint32_t from, to, rate, spanMs;
    bool due;
  } cases[] = {
      {100, 100 + 11 * 16, 100'000, 50, true},  {100, 100 + 10 * 16, 100'000, 50, false},
      {100, 100 + 6 * 16, 1'000'000, 50, true}, {100, 100 + 5 * 16, 1'000'000, 50, false},
      {100, 100 + 21 * 16, 1000, 50, true},     {100, 100 + 20 * 16, 0, 50, false},
      {10, 10 + 41 * 16, 100'000, 50, true},    {10, 10 + 40 * 16, 100'000, 50, false},
      {100, 5000, 100'000, 49, false},          {INT32_MAX / 2, INT32_MAX, 100'000, 50, true},
  };
  for (const auto& c : cases) {
    CEarlyFeedbackChecker checker;
    checker.Update(c.from, c.rate, kPacketBytes, 1000);
    checker.Update(c.to, c.rate, kPacketBytes, 1000 + c.spanMs);
    EXPECT_EQ(checker.CanFeedback(), c.due) << c.from << " to " << c.to << " at " << c.rate;
  }
}

}  // namespace
}  // namespace lumo
