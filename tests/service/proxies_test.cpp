/*
 * Tests the thin layers around the monitors, the evaluator and the estimator, and the manager that
 * hands out controllers by key. Loader tests compare the trace lines that reading an ini file
 * leaves behind. Evaluator tests pass a monitor's result on to the evaluator and look at the
 * decision that comes out. Manager tests share one process-wide instance, so each uses a key of
 * its own and releases what it creates.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <zu/ini_file.h>

#include "service/estimator_proxy.h"
#include "service/estimator_toggles.h"
#include "service/evaluator_proxy.h"
#include "service/feature_toggles.h"
#include "service/monitor_proxy.h"
#include "service/qos_manager.h"
#include "support/group_key.h"
#include "support/temporary_file.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

using testing::ElementsAre;

constexpr auto kPolicy = AdjustmentPolicy::ShiftDowngrade;

/// The loader's own lines, which name no object.
template <typename Proxy>
std::vector<std::string> LoadIni(Proxy&& proxy, const std::string& content) {
  // The file has to live until LoadIniConfig has read it, so it is a local of the whole function.
  // The path stays set afterwards, and the listener in main clears it before the next test.
  const test::TemporaryFile file(content);
  zu::SetIniFilePath(file.Path());
  const test::TraceCapture trace(ZU_TRACE_INFO);
  proxy.LoadIniConfig();
  std::vector<std::string> lines;
  for (const auto& line : trace.Lines()) {
    if (line.text.find("this=") == std::string::npos) lines.push_back(line.text);
  }
  return lines;
}

TEST(IniLoader, DoesNothingUnlessTheSectionIsEnabled) {
  // The section is there and has a valid key, but without "enable" nothing is read from it.
  EXPECT_THAT(LoadIni(CNetworkMonitorProxy(true, kPolicy), "[QoS]\nrtt_lowerbound=5\n"),
              ElementsAre("Configuration disable or configuration file not found"));
}

TEST(IniLoader, AppliesEveryKeyAndGoesOnAfterARefusal) {
  // Keys missing from the file are loaded with their defaults and traced too. The 0 for
  // udp_max_dec_step is refused with -2, and loading still goes on to udp_snapshot_size. The
  // constructor's first argument chooses between the udp_ and the tcp_ keys.
  EXPECT_THAT(LoadIni(CBandwidthEvaluatorProxy(true, 0, kPolicy), "[QoS]\nenable=true\n"),
              ElementsAre("load congestion_section: 0.2", "load congestion_level_ratio: 0.75",
                          "load udp_min_inc_step: 0.01", "load udp_max_inc_step: 0.15",
                          "load udp_min_dec_step: 0.95", "load udp_max_dec_step: 0",
                          "Set OPT_MAX_DEC_STEP failed:, ret=-2", "load udp_snapshot_size: 12"));
  EXPECT_THAT(
      LoadIni(CBandwidthEvaluatorProxy(false, 0, kPolicy), "[QoS]\nenable=1\ntcp_min_inc_step=2\n"),
      ElementsAre("load congestion_section: 0.2", "load congestion_level_ratio: 0.75",
                  "load tcp_min_inc_step: 2", "Set OPT_MIN_INC_STEP failed:, ret=-2",
                  "load tcp_min_inc_step: 2", "Set OPT_MAX_INC_STEP failed:, ret=-2",
                  "load tcp_min_dec_step: 0.95"));
  EXPECT_THAT(
      LoadIni(CNetworkMonitorProxy(true, kPolicy), "[QoS]\nenable=1\nqdelay_lowerbound=0\n"),
      ElementsAre("load lossrate_score_lowerbound: 5", "load lossrate_score_upperbound: 12",
                  "load qdelay_lowerbound: 0", "Set OPT_QDELAY_LOWERBOUND failed:, ret=-2",
                  "load qdelay_inctrend_cnt: 6", "load qdelay_dectrend_cnt: 6",
                  "load rtt_lowerbound: 10", "load rtt_inctrend_cnt: 6",
                  "load rtt_dectrend_cnt: 6"));
}

TEST(EvaluatorProxy, HandsOutEachDecisionOnce) {
  CNetworkMonitorProxy first(true, kPolicy);
  CNetworkMonitorProxy second(true, kPolicy);
  CBandwidthEvaluatorProxy evaluator(true, 100'000, kPolicy);
  // With two monitors, the evaluator waits for both to report before it decides.
  ASSERT_TRUE(evaluator.AddMonitor(&first) && evaluator.AddMonitor(&second));
  const auto feed = [&](CNetworkMonitorProxy& monitor, uint32_t nowMs) {
    NetworkMetric metric{.recvRate = 30'000, .sendRate = 30'000, .pktRate = 30, .rtt = 400};
    return evaluator.EvaluateAndFetch(
        nowMs, monitor.ProcessFeedbackAndFetchMetrics(nowMs, metric).value());
  };

  EXPECT_FALSE(feed(first, 1000));
  // The second monitor completes the round, and the receive rates are added: 30'000 + 30'000 =
  // 60'000.
  const auto evaluation = feed(second, 1010);
  ASSERT_TRUE(evaluation);
  EXPECT_EQ(evaluation->bandwidth, 100'000U);
  EXPECT_EQ(evaluation->report.recvRate, 60'000U);
  // The decision has been fetched already, so a report 10 ms later brings nothing new.
  EXPECT_FALSE(feed(first, 1020));
}

TEST(EvaluatorProxy, CountsALossBasedProbeAsSendingInFull) {
  // Only a probe under the loss-based policy replaces the measured 5000 with the full 77'000 of
  // the adjustment. Changing either the state or the policy brings back the measured rate.
  const struct {
    AdjustmentPolicy policy;
    BandwidthState state;
    uint32_t inputRate;
  } cases[] = {{AdjustmentPolicy::LossBased, BANDWIDTH_PROBING, 77'000},
               {AdjustmentPolicy::LossBased, BANDWIDTH_UP, 5000},
               {kPolicy, BANDWIDTH_PROBING, 5000}};
  for (const auto& c : cases) {
    // The monitor is declared before the evaluator that keeps a pointer to it, so it is destroyed
    // after it.
    CNetworkMonitorProxy monitor(true, c.policy);
    CBandwidthEvaluatorProxy evaluator(true, 100'000, c.policy);
    evaluator.AddMonitor(&monitor);
    const NetworkMonitorReport report{.recvRate = 5000};
    // The adjustment comes in through the sink interface, as it would from an evaluator, and sets
    // the state that the later fetch depends on.
    static_cast<IBandwidthEvaluatorSink&>(evaluator).OnAdjustment(c.state, 77'000, &report,
                                                                  &evaluator);
    evaluator.SetTotalSendRate(5000);
    EXPECT_EQ(
        evaluator.EvaluateAndFetch(1000, {BANDWIDTH_HOLD, report, &monitor})->report.bandwidth,
        c.inputRate);
  }
}

TEST(EstimatorProxy, AnswersNothingWithoutAnEstimator) {
  CBandwidthEstimatorProxy proxy(nullptr);
  EXPECT_FALSE(proxy.onTwccPacketSent(1, 0, 100, 1, 0, 0));
  EXPECT_EQ(proxy.nextTransportSequenceNumber(), 0U);
  proxy.process(0);
  // Starts at 5 to show that the proxy writes a 0 and does not merely leave the estimate alone.
  koviv2::MediaEstimate estimate{.estimateKbps = 5};
  proxy.getMediaEstimate(estimate, 1, 0);
  EXPECT_EQ(estimate.estimateKbps, 0U);
}

TEST(EstimatorToggles, TuneTheLossBasedEstimatorOfACallThatEnablesIt) {
  using enum ozuStore::OzuFeatureToggleID;
  // Stores the toggles for the call first, then builds new settings from them, so nothing carries
  // over from an earlier result. A repeated call id overwrites its own toggles.
  const auto settingsFor = [](uint32_t callId, const char* enable) {
    const std::pair<Toggle, const char*> toggles[] = {{LossEstimatorEnable, enable},
                                                      {LossEstimatorThroughputTracker, "true"},
                                                      {LossEstimatorVerboseLog, "false"},
                                                      {LossEstimatorConstRttMs, "45"},
                                                      {LossEstimatorPeakDecayPerSec, "7"},
                                                      {LossEstimatorMaxConsecutiveLoss, "-2"},
                                                      {LossEstimatorAccumWindowMs, "4000000000"},
                                                      {LossEstimatorWeightedBackoff, "1"}};
    for (const auto& [id, value] : toggles) SetFeatureToggle(callId, id, ConfigData(value));
    koviv2::BandwidthEstimatorSettings settings;
    ConfigureLBEToggles(settings, ozuStore::OzuConfigHelper(callId));
    return settings;
  };
  // Toggles stored without a call do not enable the estimator, even when they say "true".
  EXPECT_EQ(settingsFor(ozuStore::kNoCallId, "true").lbeEnabled, 0);
  // When the estimator is off, the other toggles are ignored and the round trip time keeps its
  // default of 300.
  EXPECT_EQ(settingsFor(1, "false").constRtt, 300U);

  // Begins after the two calls above, so the line found below can only come from the enabled one.
  const test::TraceCapture trace;
  // The toggle is in milliseconds and the setting in tenths of one: 45 becomes 450. A negative
  // count passes through, while 4000000000 is held at 2147483647, the largest signed 32-bit value.
  EXPECT_EQ(settingsFor(1, "true").constRtt, 450U);
  EXPECT_TRUE(trace.Has(
      "enabled=1, throughputTracker=1, verboseLog=0, constRtt(ms)=45, peakDecayRatePerSec=7, "
      "maxConsecLoss=-2, lossAccumWindowMs=2147483647, weightedBackoff=1"));
}

TEST(Manager, LeavesAControllerUsableBeyondTheExit) {
  QoSGroupKey key = test::MakeGroupKey("survivor");
  IQoSBandwidthController* controller = LumoCreateBandwidthController(key);
  // This drops the manager's entries, but the caller's reference keeps the controller alive. It
  // can still be initialised, and its own Release ends it.
  CQoSManager::GetInstance().ReleaseAll();
  EXPECT_FALSE(CQoSManager::GetInstance().GetController(key));
  EXPECT_EQ(controller->Initialize(true, 0, true, false, false), 0);
  EXPECT_EQ(controller->Release(), 0U);
}

TEST(Manager, KeepsTheKeyOfAControllerMadeAfterTheExit) {
  QoSGroupKey key = test::MakeGroupKey("heir");
  IQoSBandwidthController* survivor = LumoCreateBandwidthController(key);
  CQoSManager::GetInstance().ReleaseAll();
  IQoSBandwidthController* heir = LumoCreateBandwidthController(key);
  // The survivor is still alive, so its address cannot have been reused and the comparison is
  // meaningful.
  ASSERT_NE(heir, survivor);
  // The survivor has the same key as the heir. Its release must not remove the heir's entry, which
  // the next creation checks by getting the heir back.
  EXPECT_EQ(survivor->Release(), 0U);
  EXPECT_EQ(LumoCreateBandwidthController(key), heir);
  // The heir was handed out twice, so it is released twice before its key is free.
  EXPECT_EQ(heir->Release(), 0U);
  EXPECT_EQ(heir->Release(), 0U);
  EXPECT_FALSE(CQoSManager::GetInstance().GetController(key));
}

TEST(Manager, KeepsAQueriedControllerAliveButClosed) {
  QoSGroupKey key = test::MakeGroupKey("queried");
  IQoSBandwidthController* controller = LumoCreateBandwidthController(key);
  const ControllerHandle query = CQoSManager::GetInstance().GetController(key);
  // The 1 is the query's hold on the controller. With its last user gone the controller is closed,
  // so AddUser refuses to open it again.
  EXPECT_EQ(controller->Release(), 1U);
  EXPECT_FALSE(query->AddUser());
  EXPECT_EQ(query->Release(), 0U);
  // The handle still keeps the object after Release has answered 0, so it can be asked once more.
  EXPECT_TRUE(query->IsGlobalFlagSet());
}

}  // namespace
}  // namespace lumo
