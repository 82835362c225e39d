/*
 * Feeds bandwidth adjustments by hand to a network warner and to a metrics writer and checks what
 * comes out. In the first fixture the test object is itself the sink: a step goes into
 * OnAdjustment, the callback stores the level it hears, and Expect takes that level out again
 * before the next step. In the second fixture the output is trace lines, which are captured and
 * stripped of run-dependent addresses so that they compare as fixed text.
 */
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lumo/network_warn.h>
#include <lumo/qos_viz.h>

#include "support/trace_capture.h"

namespace lumo {
namespace {

using testing::ElementsAre;

class NetworkWarn : public testing::Test, public INetworkWarnSink {
 protected:
  struct Step {
    uint32_t ms;
    uint32_t bandwidth;
    std::optional<NetworkWarnLevel> warning = {};
    BandwidthState state = BANDWIDTH_HOLD;
  };

  void SetUp() override { m_warn->AddSink(this); }

  void OnNetworkWarn(NetworkWarnLevel level) override {
    m_heard = level;
    // The sink removes itself while m_warn is still calling it, so RemoveSink has to work in the
    // middle of a notification.
    if (m_leaves) m_warn->RemoveSink(this);
  }

  /// Times count from shortly before the wrap of the tick.
  void Expect(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      // The sum reaches UINT32_MAX at 3000 ms and goes on from 0 at 3001, so a watch begun at 1000
      // and ending at 7001 is timed across the wrap.
      const NetworkMonitorReport report = {.timestamp = UINT32_MAX - 3000 + step.ms};
      m_warn->OnAdjustment(step.state, step.bandwidth, &report, nullptr);
      // The exchange empties m_heard, so a level counts for one step and a step without a warning
      // shows that nothing was sent during it.
      EXPECT_EQ(std::exchange(m_heard, std::nullopt), step.warning) << "at " << step.ms;
    }
  }

  std::unique_ptr<INetworkWarn, void (*)(INetworkWarn*)> m_warn{CreateNetworkWarn(),
                                                                DestroyNetworkWarn};
  std::optional<NetworkWarnLevel> m_heard;
  bool m_leaves = false;
};

TEST_F(NetworkWarn, GoesFromBadToBrokenAndBackOneStateAtATime) {
  const test::TraceCapture trace(ZU_TRACE_INFO);
  m_warn->SetLogPrefix("call");
  // A low bandwidth must last longer than 6000 ms: 31250 is first seen at 1000, so 7000 is still
  // silent and 7001 warns. Likewise 15360 from 9000 on gives Broken at 15001. On the way back the
  // fourth high report, at 34000, brings Recovered.
  Expect({{0, 31'251},
          {1000, 31'250},
          {7000, 31'250},
          {7001, 31'250, NetworkWarnLevel::Bad},
          {8000, 15'361},
          {9000, 15'360},
          {15'000, 15'360},
          {15'001, 15'360, NetworkWarnLevel::Broken},
          {30'000, 15'360},
          {31'000, 40'000},
          {32'000, 40'000},
          {33'000, 40'000},
          {34'000, 40'000, NetworkWarnLevel::Recovered}});
  EXPECT_EQ(trace.Count("call [lumo] CNetworkWarn::OnAdjustment, ST_"), 8U);
  EXPECT_TRUE(trace.Has("ST_BREAK -> ST_PRE_BREAK"));
}

TEST_F(NetworkWarn, StartsTheRedWatchOverAfterAnUpgrade) {
  m_warn->SetThresholds(1000, 100, 500, 200);
  m_warn->OnAdjustment(BANDWIDTH_HOLD, 0, nullptr, nullptr);
  // The watch runs from 50, so it warns at 151, 101 ms later; the report stamped 0 neither
  // restarts it nor passes for a huge unsigned interval. For 500 the watch begun at 200 is dropped
  // by the BANDWIDTH_UP at 500, begins again at 600 and ends at 801.
  Expect({{50, 1000},
          {0, 1000},
          {151, 1000, NetworkWarnLevel::Bad},
          {200, 500},
          {500, 500, {}, BANDWIDTH_UP},
          {600, 500},
          {800, 500},
          {801, 500, NetworkWarnLevel::Broken}});
}

TEST_F(NetworkWarn, LetsASinkLeaveFromItsCallback) {
  m_leaves = true;
  // Step 1 is the first to notify, and the sink leaves during it, so steps 2 and 3 must be silent.
  Expect({{0, 0}, {1, 40'000, NetworkWarnLevel::Recovered}, {2, 0}, {3, 40'000}});
}

class MetricsViz : public testing::Test {
 protected:
  /// The lines so far, with the monitor's address as "M" and the absent evaluator's as "E".
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (auto line : m_trace.Lines("] - ")) {
      for (const auto& [object, name] : {std::pair<void*, char>{m_monitor.get(), 'M'}, {{}, 'E'}}) {
        const std::string id = (std::ostringstream() << "id_" << object << ".").str();
        const size_t at = line.text.find(id);
        // Skips "id_" and keeps the final dot: in "id_0x12ab." the six characters from offset 3
        // become one letter, giving "id_M.".
        if (at != std::string::npos) line.text.replace(at + 3, id.size() - 4, 1, name);
      }
      lines.push_back(line.text);
    }
    return lines;
  }

  void Link(BandwidthState state) { m_viz->OnAdjustment(0, state, nullptr, m_monitor.get()); }

  void Group(BandwidthState state) {
    m_viz->OnAdjustment(state, 1000, nullptr, static_cast<IBandwidthEvaluator*>(nullptr));
  }

  std::unique_ptr<IQoSViz, void (*)(IQoSViz*)> m_viz{CreateQoSViz(), DestroyQoSViz};
  std::unique_ptr<INetworkMonitor> m_monitor{
      CreateNetworkMonitor(ConnectionType::Udp, AdjustmentPolicy::BasicHybrid)};
  test::TraceCapture m_trace;
};

TEST_F(MetricsViz, WritesTheFiguresOfEachResult) {
  m_monitor->AddSink(m_viz.get());
  const NetworkMetric metric = {
      .recvRate = 100, .qdelay = 200, .lossRatio = 0.25, .sendRate = 300, .rtt = 400};
  m_monitor->OnNetworkMetric(0, &metric);
  Group(BANDWIDTH_UP);
  // Times come out divided by ten (400 becomes 40) and rates multiplied by eight (300 becomes
  // 2400, the group's 1000 becomes 8000).
  EXPECT_THAT(Lines(), ElementsAre("[METRICS] - qos.linkid_M.network.rtt 40 -1",
                                   "[METRICS] - qos.linkid_M.network.qdelay 20 -1",
                                   "[METRICS] - qos.linkid_M.network.lossrate 0.25 -1",
                                   "[METRICS] - qos.linkid_M.network.sendrate 2400 -1",
                                   "[METRICS] - qos.linkid_M.network.recvrate 800 -1",
                                   R"([EVENTS] - { "what":"BANDWIDTH_UP", )"
                                   R"("tags":"qos.groupid_E.group_state.BANDWIDTH_UP", )"
                                   R"("data":"last state = BANDWIDTH_HOLD, cnt = 0" })",
                                   "[METRICS] - qos.groupid_E.internal.evalbw 8000 -1"));
}

TEST_F(MetricsViz, CountsRepeatsEvenWhileSwitchedOff) {
  m_viz->EnableMetrics(false);
  m_viz->EnableEvents(false);
  Link(BANDWIDTH_UP);
  Group(BANDWIDTH_DOWN);
  m_viz->EnableEvents(true);
  // This repeat writes nothing, but it raises the count begun while events were off, hence cnt = 2
  // once the state changes.
  Link(BANDWIDTH_UP);
  Link(BANDWIDTH_HOLD);
  EXPECT_THAT(Lines(), ElementsAre(R"([EVENTS] - { "what":"BANDWIDTH_HOLD", )"
                                   R"("tags":"qos.linkid_M.link_state.BANDWIDTH_HOLD", )"
                                   R"("data":"last state = BANDWIDTH_UP, cnt = 2" })"));
}

}  // namespace
}  // namespace lumo
