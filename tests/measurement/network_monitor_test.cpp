#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <lumo/network_monitor.h>

#include "support/trace_capture.h"

namespace lumo {
namespace {

constexpr BandwidthState kDelayDown = BANDWIDTH_DOWN | DELAY_TRIGGER;
constexpr BandwidthState kLossDown = BANDWIDTH_DOWN | LOSS_TRIGGER;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// A monitor with a sink, on a path whose empty round trip takes 50 ms.
class Path : public INetworkMonitorSink {
 public:
  explicit Path(ConnectionType connection = ConnectionType::Udp,
                AdjustmentPolicy policy = AdjustmentPolicy::BasicHybrid)
      : monitor(CreateNetworkMonitor(connection, policy), DestroyNetworkMonitor) {
    monitor->AddSink(this);
  }

  void OnAdjustment(uint32_t, BandwidthState newState, const NetworkMonitorReport* newReport,
                    INetworkMonitor* from) override {
    EXPECT_EQ(from, monitor.get());
    state = newState;
    report = *newReport;
    ++results;
    if (onResult) onResult();
  }

  BandwidthState Feed(const NetworkMetric& metric) {
    monitor->OnNetworkMetric(nowMs += 250, &metric);
    return state;
  }

  /// The first record of a path finds its queue empty.
  BandwidthState Feed(int records, float lossRatio, uint32_t qdelayMs) {
    for (int i = 0; i < records; ++i) {
      const uint32_t qdelay = results == 0 ? 0 : qdelayMs * 10;
      Feed({.recvRate = 160'000, .qdelay = qdelay, .lossRatio = lossRatio, .rtt = 500 + qdelay});
    }
    return state;
  }

  /// The number of the first record whose result holds all of `wanted`; 0 if none soon does.
  int RecordsUntil(BandwidthState wanted, float lossRatio, uint32_t qdelayMs) {
    for (int records = 1; records <= 22; ++records) {
      if ((Feed(1, lossRatio, qdelayMs) & wanted) == wanted) return records;
    }
    return 0;
  }

  int32_t Set(uint32_t option, int32_t value) {
    return monitor->SetOption(option, &value, sizeof value);
  }

  std::unique_ptr<INetworkMonitor, void (*)(INetworkMonitor*)> monitor;
  std::function<void()> onResult;
  uint32_t nowMs = UINT32_MAX - 600;
  BandwidthState state = BANDWIDTH_HOLD;
  NetworkMonitorReport report;
  int results = 0;
};

TEST(NetworkMonitor, ReportsARecordInMillisecondsAndDropsOneWithoutARate) {
  Path path;
  path.Feed({.recvRate = 0, .lossRatio = 1});
  EXPECT_EQ(path.results, 0);
  path.Feed({.recvRate = 1, .lossRatio = 0.5});
  path.Feed(
      {.recvRate = 5, .qdelay = 19, .lossRatio = 0.25, .sendRate = 6, .pktRate = 7, .rtt = 39});

  const NetworkMonitorReport& r = path.report;
  EXPECT_EQ(
      (std::vector{r.bandwidth, r.recvRate, r.qdelay, r.rtt, r.sendRate, r.pktRate, r.timestamp}),
      (std::vector<uint32_t>{0, 5, 1, 3, 6, 7, 0}));
  EXPECT_EQ(r.lossRate, 0.25);
  EXPECT_EQ(r.smoothedLossRate, 0.375);
}

TEST(NetworkMonitor, HoldsTheLossRatioToItsRange) {
  for (const auto& [given, taken] : {std::pair{kNaN, 0.0f}, {-3.0f, 0.0f}, {7.0f, 1.0f}}) {
    Path path;
    path.Feed(1, given, 0);
    EXPECT_EQ(path.report.lossRate, taken);
    path.Feed(1, 0.5, 0);
    EXPECT_EQ(path.report.smoothedLossRate, (taken + 0.5) / 2);
  }
}

TEST(NetworkMonitor, CombinesTheSignalsThatItsKindWatches) {
  using enum AdjustmentPolicy;
  using enum ConnectionType;
  const struct {
    ConnectionType connection;
    AdjustmentPolicy policy;
    int records;
    float lossRatio;
    uint32_t qdelayMs;
    BandwidthState state;
  } cases[] = {
      {Udp, BasicHybrid, 6, 0, 0, BANDWIDTH_HOLD},
      {Udp, BasicHybrid, 7, 0, 0, BANDWIDTH_UP},
      {Udp, BasicHybrid, 7, 0.2f, 0, BANDWIDTH_LOSS_RATE_INC},
      {Udp, BasicHybrid, 12, 0.29f, 0, kLossDown},
      {Udp, BasicHybrid, 12, 0.3f, 0, BANDWIDTH_BLOCK | LOSS_TRIGGER},
      {Udp, BasicHybrid, 12, 0, 2000, BANDWIDTH_RTT_INC},
      {Udp, BasicHybrid, 7, 0.2f, 2000, BANDWIDTH_LOSS_RATE_INC | BANDWIDTH_RTT_INC},
      {Udp, BasicHybrid, 13, 0.2f, 2000, kDelayDown},
      {Udp, BasicHybrid, 13, 0.35f, 2000, kDelayDown | BANDWIDTH_BLOCK},
      {Udp, BasicHybrid, 20, 0, 500, kDelayDown},
      {Udp, DeferDowngrade, 20, 0, 500, BANDWIDTH_RTT_INC},
      {Udp, DeferDowngrade, 20, 0, 700, kDelayDown},
      {Udp, LossBased, 20, 0, 2000, BANDWIDTH_UP},
      {Udp, LossBased, 12, 0.2f, 0, kLossDown},
      {Tcp, LossBased, 20, 0.9f, 0, BANDWIDTH_UP},
      {Tcp, DeferDowngrade, 20, 0, 1000, BANDWIDTH_HOLD},
      {Tcp, BasicHybrid, 14, 0, 2000, kDelayDown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Path(c.connection, c.policy).Feed(c.records, c.lossRatio, c.qdelayMs), c.state)
        << "case " << &c - cases;
  }
  EXPECT_EQ(CreateNetworkMonitor(static_cast<ConnectionType>(2), BasicHybrid), nullptr);
}

TEST(NetworkMonitor, DowngradesAgainSoonerUnderThePoliciesThatShiftOrDefer) {
  using enum AdjustmentPolicy;
  for (const auto& [policy, records] :
       {std::pair{BasicHybrid, 12}, {ShiftDowngrade, 8}, {DeferDowngrade, 8}}) {
    for (const auto& [lossRatio, qdelayMs] : {std::pair{0.2f, 0U}, {0.0f, 4000U}}) {
      Path path(ConnectionType::Udp, policy);
      path.RecordsUntil(BANDWIDTH_DOWN, lossRatio, qdelayMs);
      path.monitor->Reset(path.state);
      EXPECT_EQ(path.RecordsUntil(BANDWIDTH_DOWN, lossRatio, qdelayMs), records) << qdelayMs;
    }
  }
}

TEST(NetworkMonitor, OnTcpTakesBlockedSendsForSevereOnlyWhileTheDelayGrows) {
  Path path(ConnectionType::Tcp);
  path.monitor->NotifySendBlock();
  EXPECT_EQ(path.Feed(6, 0, 2000), BANDWIDTH_HOLD);
  EXPECT_EQ(path.Feed(1, 0, 2000), BANDWIDTH_RTT_INC | BANDWIDTH_DOWN | BANDWIDTH_BLOCK);
  EXPECT_EQ(path.Feed(7, 0, 2000), kDelayDown | BANDWIDTH_BLOCK);
  path.monitor->Reset(path.state);
  EXPECT_EQ(path.Feed(12, 0, 2000), kDelayDown);
}

TEST(NetworkMonitor, OnTcpTakesALongModerateDelayForCongestion) {
  Path path(ConnectionType::Tcp);
  path.Feed({.recvRate = 1, .qdelay = 2560, .rtt = 500});
  const NetworkMetric standing = {.recvRate = 1, .qdelay = 2560, .rtt = 10'000};
  for (int i = 1; i < 24; ++i) EXPECT_EQ(path.Feed(standing), BANDWIDTH_HOLD);
  EXPECT_EQ(path.Feed(standing), kDelayDown);
}

TEST(NetworkMonitor, AsksForADrainOnlyWhenAllowed) {
  for (const bool allowed : {false, true}) {
    Path path;
    path.monitor->EnableFastDrain(allowed);
    EXPECT_EQ(path.Feed(2, 0, 245), allowed ? BANDWIDTH_DRAIN | DELAY_TRIGGER : BANDWIDTH_HOLD);
  }
}

TEST(NetworkMonitor, LetsTheBufferBloatMonitorReplaceTheDelayDetectors) {
  Path path(ConnectionType::Tcp);
  BufferBloatMonitorParams params = {.enabled = 1, .delayThreshold = 0.05f};
  path.monitor->SetBufferBloatMonitorParams(&params);
  for (uint32_t ms = 0; ms <= 50; ms += 10) EXPECT_EQ(path.Feed(1, 0, ms), BANDWIDTH_UP);
  path.monitor->SetBufferBloatMonitorParams(&params);
  EXPECT_EQ(path.Feed(1, 0, 60), kDelayDown);
  path.monitor->Reset(path.state);
  EXPECT_EQ(path.Feed(1, 0, 60), BANDWIDTH_HOLD);
  path.monitor->NotifySendBlock();
  EXPECT_EQ(path.Feed(1, 0, 60), BANDWIDTH_DOWN | BANDWIDTH_BLOCK);

  params.enabled = 0;
  path.monitor->SetBufferBloatMonitorParams(&params);
  EXPECT_EQ(path.RecordsUntil(BANDWIDTH_UP, 0, 0), 7);
}

TEST(NetworkMonitor, TakesOnlyThresholdsThatMakeSense) {
  const struct {
    NetworkMonitorThresholds thresholds;
    float lossRatio;
    uint32_t qdelayMs;
    int recordsUntilDown;
  } cases[] = {
      {{0, 0, 0.05f}, 0.07f, 0, 12}, {{0, 0, 1}, 0.2f, 0, 12},   {{0, 0, kNaN}, 0.07f, 0, 0},
      {{0, -1, 1}, 0, 2000, 13},     {{3000, 0, 1}, 0, 2000, 0}, {{0, 3000, 1}, 0, 2000, 0},
  };
  for (const auto& c : cases) {
    Path path;
    path.monitor->SetThresholds(&c.thresholds);
    EXPECT_EQ(path.RecordsUntil(BANDWIDTH_DOWN, c.lossRatio, c.qdelayMs), c.recordsUntilDown)
        << "case " << &c - cases;
  }
}

TEST(NetworkMonitor, TakesADelayBelowItsLowerBoundsForEase) {
  const std::function<void(Path&)> raisers[] = {
      [](Path& p) { p.monitor->SetQDelayLowerBound(140), p.monitor->SetRTTLowerBound(190); },
      [](Path& p) { p.monitor->SetQDelayLowerBound(140), p.monitor->SetMinRTTMargin(140); },
      [](Path& p) { p.Set(OPT_QDELAY_LOWERBOUND, 140), p.Set(OPT_RTT_LOWERBOUND, 190); },
  };
  EXPECT_NE(Path().Feed(20, 0, 130), BANDWIDTH_UP);
  for (const auto& raise : raisers) {
    Path path;
    raise(path);
    EXPECT_EQ(path.Feed(20, 0, 130), BANDWIDTH_UP);
  }
}

TEST(NetworkMonitor, CountsAsManyRecordsAsItsOptionsSay) {
  const struct {
    NetworkMonitorOption option;
    float lossRatio;
    uint32_t qdelayMs;
    BandwidthState wanted;
    int records;
  } cases[] = {
      {OPT_LOSSRATE_SCORE_LOWERBOUND, 0, 0, BANDWIDTH_UP, 20},
      {OPT_LOSSRATE_SCORE_UPPERBOUND, 0.2f, 0, kLossDown, 20},
      {OPT_QDELAY_INCTREND_CNT, 0, 2000, kDelayDown, 21},
      {OPT_QDELAY_DECTREND_CNT, 0, 0, BANDWIDTH_UP, 21},
      {OPT_RTT_INCTREND_CNT, 0, 2000, kDelayDown, 21},
      {OPT_RTT_DECTREND_CNT, 0, 0, BANDWIDTH_UP, 21},
  };
  for (const auto& c : cases) {
    Path path;
    EXPECT_EQ(path.Set(c.option, 20), 0);
    EXPECT_EQ(path.Set(c.option, 0), -2);
    EXPECT_EQ(path.RecordsUntil(c.wanted, c.lossRatio, c.qdelayMs), c.records) << c.option;
  }

  Path path;
  const int64_t wide = 5;
  EXPECT_EQ(path.Set(8, 0), -1);
  EXPECT_EQ(path.monitor->SetOption(0, nullptr, 4), -1);
  EXPECT_EQ(path.monitor->SetOption(0, &wide, sizeof wide), -1);
}

TEST(NetworkMonitor, TellsASinkOnceAndLetsItLeaveFromItsCallback) {
  Path path;
  EXPECT_FALSE(path.monitor->AddSink(&path));
  path.onResult = [&] { EXPECT_TRUE(path.monitor->RemoveSink(&path)); };
  path.Feed(2, 0, 0);
  EXPECT_EQ(path.results, 1);
}

TEST(NetworkMonitor, PutsItsPrefixOnTheLinesOfAllItsParts) {
  Path path;
  const test::TraceCapture trace;
  path.monitor->SetLogPrefix("video");
  path.Feed(13, 0.2f, 2000);
  EXPECT_EQ(trace.Count("video [lumo] "), trace.Count(""));
  EXPECT_EQ(trace.Count("CheckDelayCongestion, Congestion Happen, BANDWIDTH_DOWN, rtt = 2050, "
                        "qdelay = 2000, bOnlyRTTCongestion = 0, bOnlyQdelayCongestion = 0, "
                        "bBothCongestion = 1 this="),
            1U);
  EXPECT_TRUE(trace.Has("lossRate = 0.2, m_score = -12, m_state = CONGESTION"));
}

TEST(NetworkMonitor, RecoversFromNullsAndHostileRecords) {
  constexpr uint32_t kWords[] = {0, 1, 65'530, INT32_MAX, 0x80000000, UINT32_MAX};
  constexpr float kRatios[] = {0, 1, -1, 0.9999999f, kNaN, std::numeric_limits<float>::infinity()};
  std::mt19937 random(1);
  const auto any = [&](const auto& values) { return values[random() % std::size(values)]; };

  for (int round = 0; round < 40; ++round) {
    Path path(round % 2 == 0 ? ConnectionType::Udp : ConnectionType::Tcp,
              static_cast<AdjustmentPolicy>(round % 5));
    path.monitor->OnNetworkMetric(0, nullptr);
    path.monitor->SetThresholds(nullptr);
    path.monitor->SetBufferBloatMonitorParams(nullptr);
    path.monitor->SetLossRateMonitorConfig(nullptr);
    const BufferBloatMonitorParams bloat = {random() % 2 == 0, any(kRatios)};
    const LossRateMonitorConfig loss = {static_cast<LossDetectorMode>(random() % 3)};
    path.monitor->SetBufferBloatMonitorParams(&bloat);
    path.monitor->SetLossRateMonitorConfig(&loss);

    for (int i = 0; i < 500; ++i) {
      path.nowMs += any(kWords);
      path.Feed({.recvRate = any(kWords),
                 .qdelay = any(kWords),
                 .lossRatio = any(kRatios),
                 .rtt = any(kWords)});
    }
    path.onResult = [&] { path.monitor->Reset(path.state); };
    path.Feed(400, 0, 0);
    path.onResult = nullptr;
    EXPECT_EQ(path.Feed(20, 0, 0), BANDWIDTH_UP) << "round " << round;
    EXPECT_NEAR(path.report.smoothedLossRate, 0, 1e-6);
  }
}

}  // namespace
}  // namespace lumo
