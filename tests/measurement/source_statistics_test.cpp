#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "measurement/loss_ratio_window.h"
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
  for (const auto& c : cases) {
    CQosNetworkPacketLossRatio window;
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
    Receive(window, startMs, {1, 9});
    Receive(window, startMs + 200, {10, 13});
    Receive(window, startMs + 800, {14, 15, 17});

    float lost = 0, received = 0;
    EXPECT_EQ(window.GetAvgLossStat(startMs + 1100, lost, received, 1000), 8);
    EXPECT_NEAR(lost, 1 + 2 * 0.3077, 1e-3);
    EXPECT_NEAR(received, 3 + 2 * 0.3077, 1e-3);
    EXPECT_EQ(LostAndReceived(window), std::pair(10, 7));
    EXPECT_EQ(window.GetLossRate(startMs + 10'801, 60'000), 0);
  }
}

TEST(LossRatioWindow, KeepsItsTotalsWhenTheRingHasGoneRound) {
  CQosNetworkPacketLossRatio window;
  for (uint16_t i = 0; i < 250; ++i) window.Notify(i * 101U, i * 2, PKT_RECV_NORMAL);
  EXPECT_EQ(LostAndReceived(window), std::pair(249, 250));
  float lost = 0, received = 0;
  EXPECT_EQ(window.GetAvgLossStat(249 * 101, lost, received, 60'000), 200);
}

TEST(LossRatioWindow, StartsOverWhenTimeJumps) {
  for (const int32_t jumpMs : {-1, 10'001}) {
    const test::TraceCapture trace(ZU_TRACE_WARNING);
    CQosNetworkPacketLossRatio window;
    Receive(window, 1000, {1, 5});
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
    EXPECT_EQ(window.GetPacketRate(), 136U);
  }
}

}  // namespace
}  // namespace lumo
